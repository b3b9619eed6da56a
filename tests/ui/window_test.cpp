// The main window as it comes up: every control, menu item and action in
// its designed place and state.
#include "UiTest.h"

#include <QApplication>
#include <QSignalSpy>

using namespace tarvelo;
using ui::TForm1;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsStartInTheirDesignedPlaceAndState();
    void menuItemsStartWithTheirCaptionsShortcutsAndStates();
    void actionsCarryTheirCaptionsHintsAndDialogs();
    void windowHasAFixedClientAreaAndNoMaximize();
    void speedButtonsHaveNormalAndDisabledGlyphs();
    void tabVisitsTheFocusableControlsInDesignedOrder();
    void archiveRowsKeepTheirBytesAndShowThemDecoded();
    void archiveRowsKeepEveryNameThroughLongRunsOfEdits();
};

void WindowTest::controlsStartInTheirDesignedPlaceAndState() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo"));

    struct Row {
        QWidget* widget;
        QRect place;
        bool enabled;
        QString caption;
    };
    const Row rows[] = {
        {f.Label3, {51, 13, 131, 19}, true, QStringLiteral("Содержимое файла")},
        {f.Label4, {270, 13, 139, 19}, true, QStringLiteral("Извлечённые файлы")},
        {f.Label2, {267, 400, 90, 19}, true, QStringLiteral("Полный путь")},
        {f.MoveUp, {8, 72, 25, 41}, false, {}},
        {f.MoveDown, {8, 128, 25, 41}, false, {}},
        {f.FileList, {43, 40, 193, 409}, true, {}},
        {f.ExtractedList, {268, 40, 208, 353}, true, {}},
        {f.DisplayFullPath, {267, 426, 369, 23}, true, {}},
        {f.Bevel1, {499, 80, 137, 89}, true, {}},
        {f.Bevel2, {499, 223, 137, 130}, true, {}},
        {f.OpenBn, {507, 40, 121, 25}, true, QStringLiteral("&Открыть")},
        {f.ExportBn, {507, 96, 121, 25}, false, QStringLiteral("Извлечь")},
        {f.GenPath, {507, 144, 121, 17}, false, QStringLiteral("Генерировать путь")},
        {f.DeleteBn, {507, 184, 121, 25}, false, QStringLiteral("Удалить")},
        {f.AddBn, {507, 239, 121, 25}, false, QStringLiteral("&Добавить")},
        {f.AddPath, {520, 287, 97, 17}, false, QStringLiteral("Добавить путь")},
        {f.AddedPath, {507, 314, 121, 23}, false, {}},
        {f.ExitBn, {507, 368, 121, 25}, true, QStringLiteral("&Выход")},
        {f.StatusBar, {0, 465, 651, 19}, true, {}},
        {f.ProgressBar, {303, 468, 347, 15}, true, {}},
    };
    for (const Row& r : rows) {
        const QByteArray name = r.widget->objectName().toUtf8();
        QVERIFY2(r.widget->parentWidget() == f.Client, name);
        QVERIFY2(r.widget->geometry() == r.place, name);
        QVERIFY2(r.widget->isEnabled() == r.enabled, name);
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(r.widget)) caption = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(r.widget)) caption = button->text();
        QVERIFY2(caption == r.caption, name + " shows " + caption.toUtf8());
    }

    QVERIFY(f.DisplayFullPath->isReadOnly());
    QCOMPARE(f.FileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.ExtractedList->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!f.FileList->ShowHint());
    QCOMPARE(f.FileList->count(), 0);
    QCOMPARE(f.ExtractedList->count(), 0);
    QCOMPARE(f.StatusBar->PanelWidth(0), 300);
    QCOMPARE(f.StatusBar->PanelText(0), QString());
    QCOMPARE(f.ProgressBar->minimum(), 0);
    QCOMPARE(f.ProgressBar->maximum(), 100);
    QCOMPARE(f.ProgressBar->value(), 0);
    // The progress bar lies over the status bar, not under it.
    QCOMPARE(f.Client->childAt(400, 475), f.ProgressBar);

    for (QLabel* label : {f.Label2, f.Label3, f.Label4}) {
        QCOMPARE(label->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(label->font().pixelSize(), 16);
    }
    for (QWidget* edit : {static_cast<QWidget*>(f.FileList), static_cast<QWidget*>(f.ExtractedList),
                          static_cast<QWidget*>(f.DisplayFullPath), static_cast<QWidget*>(f.AddedPath)}) {
        QCOMPARE(edit->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(edit->font().pixelSize(), 13);
    }
    QCOMPARE(f.GenPath->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.palette().color(QPalette::Window), QColor(231, 234, 241));

    // Session starts empty.
    QVERIFY(f.Document->path().isEmpty());
    QCOMPARE(f.Document->count(), std::uint16_t(0));
    QVERIFY(f.Document->libraryPath().empty());
    QVERIFY(f.Session.ExtractedPaths.isEmpty());
    QVERIFY(w.dialogs.calls().empty());
}

void WindowTest::menuItemsStartWithTheirCaptionsShortcutsAndStates() {
    test::ShownWindow w;
    TForm1& f = *w.form;

    const QList<QAction*> tops = f.MainMenu1->actions();
    QCOMPARE(tops.size(), 4);
    const QMenu* menus[] = {f.N1, f.N2, f.N12, f.N3};
    const QString titles[] = {QStringLiteral("&Файл"), QStringLiteral("&Правка"), QStringLiteral("&Настройка"),
                              QStringLiteral("&Справка")};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tops[i]->menu(), menus[i]);
        QCOMPARE(tops[i]->text(), titles[i]);
    }

    struct Row {
        ui::MenuItem* item;
        QMenu* menu;
        QString caption;
        QString shortcut;
        bool enabled;
        QString hint;
    };
    const QString openHint = QStringLiteral("Open|Opens an existing file");
    const QString saveHint = QStringLiteral("Save As|Saves the active file with a new name");
    const QString runHint = QStringLiteral("Run|Runs an application");
    const Row rows[] = {
        {f.N6, f.N1, QStringLiteral("&Новый"), {}, true, saveHint},
        {f.N9, f.N1, QStringLiteral("&Открыть"), QStringLiteral("Ctrl+O"), true, openHint},
        {f.ContentSave, f.N1, QStringLiteral("Сохранить Содержание"), QStringLiteral("Ctrl+P"), false, saveHint},
        {f.MI_RunSTI, f.N1, QStringLiteral("Запустить редактор STI"), {}, false, runHint},
        {f.MI_RunEDT, f.N1, QStringLiteral("З&апустить редактор EDT"), {}, false, runHint},
        {f.N11, f.N1, QStringLiteral("&Выход"), QStringLiteral("Ctrl+X"), true, QStringLiteral("Exit|Quits the application")},
        {f.MI_Extract, f.N2, QStringLiteral("&Извлечь файл(ы)"), QStringLiteral("Ctrl+Ins"), false, saveHint},
        {f.MI_Add, f.N2, QStringLiteral("&Добавить файл"), QStringLiteral("Ctrl+V"), false, openHint},
        {f.MI_Del, f.N2, QStringLiteral("&Удалить файл"), QStringLiteral("Ctrl+X"), false, {}},
        {f.MI_Replace, f.N2, QStringLiteral("&Заменить файл…"), {}, false, openHint},
        {f.STI1, f.N12, QStringLiteral("&Выбор редактора STI"), {}, true, openHint},
        {f.EDT2, f.N12, QStringLiteral("В&ыбрать редактор EDT"), {}, true, openHint},
        {f.N4, f.N3, QStringLiteral("&О программе"), {}, true, {}},
        {f.N5, f.N3, QStringLiteral("&Мануал"), QStringLiteral("F1"), true, runHint},
    };
    for (const Row& r : rows) {
        const QByteArray name = r.item->objectName().toUtf8();
        QVERIFY2(r.menu->actions().contains(r.item), name);
        QVERIFY2(r.item->Caption() == r.caption, name);
        QVERIFY2(r.item->ShortCut().toString() == r.shortcut, name);
        QVERIFY2(r.item->isEnabled() == r.enabled, name);
        QVERIFY2(ui::HintOf(r.item) == r.hint, name);
        // The shortcut is shown in the menu but is not a Qt shortcut.
        QVERIFY2(r.item->shortcut().isEmpty(), name);
        const QString shown = r.shortcut.isEmpty() ? r.caption : r.caption + QLatin1Char('\t') + r.shortcut;
        QVERIFY2(r.item->text() == shown, name);
    }
    QVERIFY(f.N10->isSeparator());
    QCOMPARE(f.N1->actions().indexOf(f.N10), 5);
    QVERIFY(f.N1->actions().indexOf(f.N11) == 6);
    QVERIFY(f.N2->actions().back() == f.MI_Replace);
}

void WindowTest::actionsCarryTheirCaptionsHintsAndDialogs() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    using K = ui::FileDialogAction::Kind;
    struct Row {
        ui::FileDialogAction* action;
        K kind;
        QString caption;
        QString shortcut;
        QString defaultExt;
        QString filter;
    };
    const Row rows[] = {
        {f.OpenSLFFile, K::Open, QStringLiteral("&Открыть"), QStringLiteral("Ctrl+O"), QStringLiteral("*.SLF"),
         QStringLiteral("Пакетные файлы (*.slf)|*.slf")},
        {f.ExportFiles, K::SaveAs, QStringLiteral("Извлечь"), QStringLiteral("Ctrl+Ins"), {}, {}},
        {f.SaveContent, K::SaveAs, QStringLiteral("Сохранить Содержание"), QStringLiteral("Ctrl+P"),
         QStringLiteral(".txt"), QStringLiteral("Текстовый файл (*.txt)|*.txt")},
        {f.SLFNew, K::SaveAs, QStringLiteral("&Новый"), {}, QStringLiteral("*.slf"),
         QStringLiteral("Пакетные файлы JA2 (*.slf)|*.slf")},
        {f.AddFile, K::Open, QStringLiteral("&Добавить"), QStringLiteral("Ctrl+V"), {}, {}},
        {f.ReplaceFile, K::Open, QStringLiteral("&Заменить файл…"), {}, {}, {}},
        // Programs here have no ".exe": all files are offered too.
        {f.ChoiseSTI, K::Open, QStringLiteral("&Выбор редактора STI"), {}, QStringLiteral("*.exe"),
#ifdef _WIN32
         QStringLiteral("Исполняемые файлы (*.exe)|*.exe")},
#else
         QStringLiteral("Исполняемые файлы (*.exe)|*.exe|Все файлы (*)|*")},
#endif
        {f.ChoiseEDT, K::Open, QStringLiteral("В&ыбрать редактор EDT"), {}, {}, {}},
    };
    for (const Row& r : rows) {
        const QByteArray name = r.action->objectName().toUtf8();
        QVERIFY2(r.action->DialogKind() == r.kind, name);
        QVERIFY2(r.action->Caption() == r.caption, name);
        QVERIFY2(r.action->ShortCut().toString() == r.shortcut, name);
        QVERIFY2(r.action->Dialog().defaultExt == r.defaultExt, name);
        QVERIFY2(r.action->Dialog().filter == r.filter, name);
        QVERIFY2(r.action->Dialog().fileName.isEmpty(), name);
        QVERIFY2(r.action->Enabled(), name);
        QVERIFY2(r.action->Category() == QStringLiteral("File"), name);
        QVERIFY2(r.action->Hint() == (r.kind == K::Open ? QStringLiteral("Open|Opens an existing file")
                                                        : QStringLiteral("Save As|Saves the active file with a new name")),
                 name);
    }
#ifdef _WIN32
    QCOMPARE(f.ChoiseSTI->Dialog().filterIndex, 1);
#else
    QCOMPARE(f.ChoiseSTI->Dialog().filterIndex, 2);
#endif
    QCOMPARE(f.ChoiseEDT->Dialog().filterIndex, 1);
    for (ui::RunFileAction* run : {f.RunSTI, f.RunEDT, f.Manual}) {
        QCOMPARE(run->Hint(), QStringLiteral("Run|Runs an application"));
        QCOMPARE(run->BrowseTitle(), QStringLiteral("Run"));
        QVERIFY(run->Parameters().isEmpty());
    }
    QCOMPARE(f.Manual->ShortCut().toString(), QStringLiteral("F1"));
    QCOMPARE(f.FileExit1->Caption(), QStringLiteral("&Выход"));
    QCOMPARE(f.FileExit1->Hint(), QStringLiteral("Exit|Quits the application"));
    QCOMPARE(f.ActionList1.size(), std::size_t(12));
}

void WindowTest::windowHasAFixedClientAreaAndNoMaximize() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QCOMPARE(f.Client->size(), QSize(651, 484));
    QCOMPARE(f.Client->y(), f.MainMenu1->height());
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.size(), QSize(651, 484 + f.MainMenu1->height()));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.pos(), QPoint(234, 77));
}

void WindowTest::speedButtonsHaveNormalAndDisabledGlyphs() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    for (ui::SpeedButton* b : {f.MoveUp, f.MoveDown, f.OpenBn, f.ExportBn, f.DeleteBn, f.AddBn, f.ExitBn}) {
        const QByteArray name = b->objectName().toUtf8();
        QVERIFY2(!b->Glyph().isNull() && !b->DisabledGlyph().isNull(), name);
        QVERIFY2(b->Glyph().toImage() != b->DisabledGlyph().toImage(), name);
        QVERIFY2(b->focusPolicy() == Qt::NoFocus, name);
        // A disabled button draws its disabled glyph, an enabled one the normal glyph.
        const QImage before = b->grab().toImage();
        b->setEnabled(!b->isEnabled());
        QVERIFY2(b->grab().toImage() != before, name);
    }
    QCOMPARE(f.ImageList1.size(), std::size_t(7));
    // The program icon, from the small size of a title bar to the large one of a task switcher.
    const QList<QSize> iconSizes = f.windowIcon().availableSizes();
    QVERIFY2(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(256, 256)),
             qPrintable(QStringLiteral("%1 sizes").arg(iconSizes.size())));
}

void WindowTest::tabVisitsTheFocusableControlsInDesignedOrder() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QCOMPARE(QApplication::focusWidget(), f.FileList);
    // With every control enabled, Tab walks the designed order and wraps.
    f.EnableArchiveReadyGroup();
    f.AddedPath->setEnabled(true);
    const QWidget* order[] = {f.GenPath, f.AddPath, f.ExtractedList, f.DisplayFullPath, f.AddedPath, f.FileList};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Disabled controls are stepped over.
    f.GenPath->setEnabled(false);
    f.AddPath->setEnabled(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.ExtractedList);
}

void WindowTest::archiveRowsKeepTheirBytesAndShowThemDecoded() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QCOMPARE(f.FileListCurrentRow(), -1);
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, f.FileListName(-1));

    // Windows-1251 bytes, a backslash kept as it is, and a byte the code
    // page leaves undefined (0x98).
    const QByteArray raw("maps\\\xCA\xE0\xF0\xF2\xE0\x98.sti");
    f.FileListAdd(QByteArray("a.sti"));
    f.FileListAdd(std::string_view("c.sti"));
    f.FileListInsert(1, raw);
    QCOMPARE(f.FileList->count(), 3);
    QCOMPARE(f.FileListName(1), raw);
    QCOMPARE(f.FileListText(1), QStringLiteral("maps\\Карта\uFFFD.sti"));
    QCOMPARE(f.FileListName(2), QByteArray("c.sti"));
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, f.FileListName(3));
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, f.FileListInsert(5, raw));
    try {
        f.FileListName(3);
    } catch (const ui::ListIndexError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("List index out of bounds (3)"));
    }

    // The current row is apart from the selection: the first row until moved.
    QCOMPARE(f.FileListCurrentRow(), 0);
    QVERIFY(f.FileListSelectedRows().empty());
    f.FileList->SetSelected(2, true);
    f.FileList->SetSelected(0, true);
    f.FileList->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    QCOMPARE(f.FileListCurrentRow(), 1);
    QCOMPARE(f.FileListSelectedRows(), std::vector<int>({0, 2}));
}

// Rows inserted, removed and exchanged at many places, the names of the
// removed ones given back to the list's memory along the way: every row
// still holds the bytes it was given, and the view heard of each change as
// the one row (or pair of rows) it touched, never as a new list.
void WindowTest::archiveRowsKeepEveryNameThroughLongRunsOfEdits() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QSignalSpy resets(f.FileList->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(f.FileList->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(f.FileList->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(f.FileList->model(), &QAbstractItemModel::dataChanged);

    std::vector<QByteArray> expected;
    int made = 0;
    // Names of many lengths, with Windows-1251 bytes among them.
    auto nextName = [&made] {
        ++made;
        return QByteArray("maps\\\xCA\xE0\xF0\xF2\xE0") + QByteArray::number(made) + QByteArray(made % 61, 'x') +
               ".sti";
    };
    auto check = [&](int step) {
        QCOMPARE(f.FileList->count(), static_cast<int>(expected.size()));
        for (int row = 0; row < f.FileList->count(); ++row) {
            QVERIFY2(f.FileListName(row) == expected[static_cast<std::size_t>(row)],
                     qPrintable(QStringLiteral("step %1, row %2").arg(step).arg(row)));
            QCOMPARE(f.FileList->model()->data(f.FileList->model()->index(row, 0)).toString(),
                     TForm1::DisplayName(expected[static_cast<std::size_t>(row)]));
        }
    };

    for (int i = 0; i < 600; ++i) {
        expected.push_back(nextName());
        f.FileListAdd(expected.back());
    }
    check(0);
    // Most rows go first, so that the list lets go of their bytes.
    std::uint32_t seed = 12345;
    auto pick = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % n);
    };
    while (expected.size() > 100) {
        const int row = pick(expected.size());
        f.FileList->Remove(row);
        expected.erase(expected.begin() + row);
    }
    check(1);
    int exchanges = 0;
    for (int step = 2; step < 1500; ++step) {
        const int what = pick(3);
        if (what == 0 || expected.size() < 2) {
            const int row = pick(expected.size() + 1);
            expected.insert(expected.begin() + row, nextName());
            f.FileListInsert(row, expected[static_cast<std::size_t>(row)]);
        } else if (what == 1) {
            const int row = pick(expected.size());
            f.FileList->Remove(row);
            expected.erase(expected.begin() + row);
        } else {
            const int row = pick(expected.size() - 1);
            f.FileList->Exchange(row);
            std::swap(expected[static_cast<std::size_t>(row)], expected[static_cast<std::size_t>(row) + 1]);
            ++exchanges;
        }
        if (step % 100 == 0) check(step);
    }
    check(1500);
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, f.FileList->Exchange(f.FileList->count() - 1));

    QCOMPARE(resets.count(), 0);
    for (const QSignalSpy* spy : {&inserted, &removed})
        for (const QList<QVariant>& signal : *spy) QCOMPARE(signal.at(1).toInt(), signal.at(2).toInt());
    QCOMPARE(changed.count(), exchanges);
    for (const QList<QVariant>& signal : changed)
        QCOMPARE(signal.at(1).value<QModelIndex>().row(), signal.at(0).value<QModelIndex>().row() + 1);
}

TARVELO_UI_TEST_MAIN(WindowTest)
#include "window_test.moc"
