// The list of files extracted during this run: the full path of the row
// selected, and STI images and EDT texts opened in their editors.
#include "ui/DiskPath.h"
#include "ui/Main.h"

namespace tarvelo::ui {

int TForm1::ExtractedListCurrentRow() const {
    const std::vector<int> selected = ExtractedList->SelectedRows();
    return selected.empty() ? -1 : selected.front();
}

void TForm1::ExtractedListClick() {
    // Run when the selection changes; a row taken out of the selection
    // (Ctrl with a click) leaves the path last shown.
    const int row = ExtractedListCurrentRow();
    if (row < 0) return;
    DisplayFullPath->setText(Session.ExtractedPaths.at(row));
}

void TForm1::ExtractedListDblClick() {
    const int row = ExtractedListCurrentRow();
    if (row < 0 || row >= Session.ExtractedPaths.size()) throw ListIndexError(row);
    const QString path = Session.ExtractedPaths.at(row);
    // The extension of the file written, not of the entry's name.
    const QString extension = LowerExtension(path);
    RunFileAction* editor = nullptr;
    if (extension == u".sti")
        editor = RunSTI;
    else if (extension == u".edt")
        editor = RunEDT;
    if (!editor) return;
    // Straight to the action's own work: its enabled state is not asked.
    editor->SetParameters(path);
    editor->Execute();
}

void TForm1::ExtractedListKeyPress(QChar key) {
    if (key == u'\r') ExtractedListDblClick();
}

}  // namespace tarvelo::ui
