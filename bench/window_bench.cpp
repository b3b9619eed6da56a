// Measures what the window adds to an edit: each command, run through its
// handler on an open archive, beside the engine call alone on the same
// file in the same run. The difference is the window's own work (the list,
// the count, the controls); refilling the list is printed for scale.
//
//   window_bench [folder] [MiB for the deletion archive, default 1024]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>
#include <filesystem>
#include <string>

#include "bench/BenchKit.h"
#include "engine/archive_ops.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"

namespace fs = std::filesystem;
using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

void Open(ui::TForm1& form, const fs::path& archive) {
    form.OpenSLFFile->Dialog().fileName = QString::fromStdString(archive.string());
    form.OpenSLFFileAccept();
}

// Medians of two kinds of run taken in turns, so that a slow spell of the
// disk weighs on both alike.
std::pair<double, double> MedianPairMs(int runs, const std::function<void()>& setupA, const std::function<void()>& a,
                                       const std::function<void()>& setupB, const std::function<void()>& b) {
    std::vector<double> ta, tb;
    auto time = [](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < runs; ++i) {
        if (setupA) setupA();
        ta.push_back(time(a));
        if (setupB) setupB();
        tb.push_back(time(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

void Refill(ui::TForm1& form) {
    std::vector<std::string> names;
    for (int row = 0; row < form.FileList->count(); ++row) names.push_back(form.FileList->Name(row).toStdString());
    form.FileList->clear();
    form.FileList->Assign(std::move(names));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    QApplication app(appArgc, argv);
    const fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "tarvelo-window-bench";
    const long mib = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1024;
    fs::remove_all(dir);
    fs::create_directories(dir);

    ui::ScriptedDialogs dialogs;
    ui::TForm1 form(dialogs);
    form.show();

    // A move among 65,535 entries: the same two rows there and back, so the
    // archive ends as it began.
    const fs::path many = dir / "many.slf";
    MakeArchive(many, 65535, 16);
    Open(form, many);
    const int row = 30000;
    const auto [windowMove, engineMove] = MedianPairMs(
        21, [&] { form.FileList->setCurrentRow(row, QItemSelectionModel::NoUpdate); }, [&] {
            form.MoveDownClick();
            QCoreApplication::processEvents();  // what the list does once the handler returns
        },
        nullptr, [&] { engine::SwapWithNext(many, row, 65535); });
    const double refill = MedianMs(5, nullptr, [&] { Refill(form); });
    Print("window: move among 65,535 entries", windowMove, "engine: SwapWithNext alone", engineMove);
    std::printf("  the window's own share: %.2f ms; refilling the list would take %.2f ms\n", windowMove - engineMove,
                refill);

    // A deletion from a large archive of 65,535 entries; each run deletes
    // row 0, the window's run through the handler (question answered Yes).
    const fs::path big = dir / "big.slf";
    const std::size_t entrySize = static_cast<std::size_t>(mib) * 1024 * 1024 / 65535;
    MakeArchive(big, 65535, entrySize);
    std::printf("deletion archive: %.0f MiB\n", static_cast<double>(fs::file_size(big)) / (1024.0 * 1024.0));
    const auto [windowDelete, engineDelete] = MedianPairMs(
        5,
        [&] {
            Open(form, big);
            form.FileList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            dialogs.clear();
            dialogs.answer(ui::MessageButton::Yes);
        },
        [&] {
            form.DeleteBnClick();
            QCoreApplication::processEvents();
        },
        nullptr,
        [&] { engine::RemoveEntry(big, 0, form.Document->count()); });
    if (!dialogs.unexpected().isEmpty() || engine::ListArchive(big).entryCount != 65535 - 10) {
        std::fprintf(stderr, "the window did not delete as expected\n");
        return 1;
    }
    Print("window: delete from the large archive", windowDelete, "engine: RemoveEntry alone", engineDelete);
    std::printf("  the window's own share: %.2f ms (%.2f%%)\n", windowDelete - engineDelete,
                100.0 * (windowDelete - engineDelete) / engineDelete);

    fs::remove_all(dir);
    return 0;
}
