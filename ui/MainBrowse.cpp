// Browsing commands of the main window: opening an archive, exporting
// entries and saving the list of names.
#include "ui/Main.h"

namespace tarvelo::ui {

void TForm1::OpenSLFFileAccept() {}

void TForm1::FormShow() {}

void TForm1::FileListClick() {}

void TForm1::FileListDblClick() {}

void TForm1::ExportFilesBeforeExecute() {}

void TForm1::ExportFilesAccept() {}

void TForm1::SaveContentBeforeExecute() {}

void TForm1::SaveContentAccept() {}

}  // namespace tarvelo::ui
