// The Help menu ("Справка"): the about box and the manual.
#include "platform/file.h"
#include "settings/DiskPath.h"
#include "ui/About.h"
#include "ui/Main.h"

#include <memory>

namespace tarvelo::ui {

void TForm1::N4Click() {
    const auto box = std::make_unique<TAboutBox>(this);
    box->ShowModal();
}

void TForm1::N5Click() {
    // Manual's program path is the manual in ProgramDir (the settings step).
    if (platform::FileExists(settings::DiskPathOfNativeText(Manual->NativeFileName()))) {
        Manual->Trigger();
        return;
    }
    Messages().message(ErrorMessage(tr("Не нашёл файла SLFManual.chm"), tr("Ошибочка!")));
}

}  // namespace tarvelo::ui
