/*
 * Builds the main window in code and connects it to its handlers. The constructor makes the
 * controls, the actions, the menu and the connections in that order, since each step uses objects
 * made by the ones before. User input then arrives by three routes: signals and action callbacks,
 * the window's own event filter on the two lists, and the application-wide filters for shortcuts
 * and hints. Both lists turn raw name bytes into text through DisplayName. Controls that need an
 * open archive start disabled and are switched on later by the group helpers at the end.
 */
#include "ui/Main.h"

#include "platform/codepage.h"
#include "ui/Errors.h"
#include "ui/Fonts.h"
#include "ui/HintTracker.h"
#include "ui/KeyDispatcher.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QShowEvent>
#include <QLayout>

#include <algorithm>

// The glyphs live in a static library: their resources need a call to be
// linked in.
static void InitGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace tarvelo::ui {

namespace {

// The name is the file's base name in the resources: "open" gives ":/glyphs/open.xpm".
QPixmap Glyph(const char* name) { return QPixmap(QStringLiteral(":/glyphs/%1.xpm").arg(QLatin1String(name))); }

// The program icon at every size it is drawn in, as the desktop shows it.
QIcon ProgramIcon() {
    QIcon icon;
    // Each file found under :/icon is added to the same icon, and Qt then picks the best match for
    // the size it has to draw. A new size therefore needs only a new file there.
    QDirIterator it(QStringLiteral(":/icon"));
    while (it.hasNext()) icon.addFile(it.next());
    return icon;
}

// Sizes are in pixels: 8 pt is 8 * 96 / 72 = 10.67, rounded to 11. By the same sum the labels' 16
// pixels are 12 pt.
QFont WindowFont() { return DesignFont("MS Sans Serif", 11); }  // 8 pt at 96 dpi
QFont LabelFont() { return DesignFont("Times New Roman", 16); }
QFont ListFont() { return DesignFont("Times New Roman", 13); }

// Disabled menu items can be highlighted, and so give their hints, as in
// the menus of Windows.
class MenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // All other hints go to the base style, so the menus otherwise look and act as the
        // application's style has them.
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

TForm1::TForm1(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), dialogs_(&dialogs) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarvelo"));
    // CustomizeWindowHint turns off the default title bar set, so only the parts named here are
    // asked for. There is no maximize button, in keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    RegisterFontSubstitutes();
    setFont(WindowFont());
    // The resources must be registered before BuildControls loads the button pictures, or the
    // pixmaps would come out null.
    InitGlyphResources();
    setWindowIcon(ProgramIcon());

    // Document comes first because FileList is built on its rows. BuildMenu links items and
    // buttons to the actions, so it follows both BuildControls and BuildActions, and Wire needs
    // the pointers from all of them.
    Document = new ArchiveDocument(&TForm1::DisplayName, this);
    BuildControls();
    BuildActions();
    BuildMenu();
    Wire();

    // A fixed client area below the menu bar; the window takes its size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(234, 77);

    // An exception leaving a constructor would undo the whole window. A failure in FormCreate is
    // reported instead, and the window still comes up.
    try {
        FormCreate();
    } catch (...) {
        ReportError(std::current_exception());
    }
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(Client);

    // Positions are pixels within Client, with no layout involved: a control that is moved or
    // resized does not push its neighbours, so their numbers must be adapted by hand.
    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(left, top, width, height);
    };
    auto label = [&](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* lab = new QLabel(text, Client);
        place(lab, name, l, t, w, h);
        lab->setFont(LabelFont());
        lab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return lab;
    };
    auto speed = [&](const char* name, int l, int t, int w, int h) {
        auto* b = new SpeedButton(Client);
        place(b, name, l, t, w, h);
        b->setFont(LabelFont());
        return b;
    };

    // The bevels are created before the controls they frame, because later siblings are stacked on
    // top. Bevel1 covers 499 to 636 across and 80 to 169 down, which takes in ExportBn and
    // GenPath; Bevel2 frames AddBn, AddPath and AddedPath in the same way.
    Bevel1 = new Bevel(Client);
    place(Bevel1, "Bevel1", 499, 80, 137, 89);
    Bevel2 = new Bevel(Client);
    place(Bevel2, "Bevel2", 499, 223, 137, 130);

    Label3 = label("Label3", tr("Содержимое файла"), 51, 13, 131, 19);
    Label4 = label("Label4", tr("Извлечённые файлы"), 270, 13, 139, 19);
    Label2 = label("Label2", tr("Полный путь"), 267, 400, 90, 19);

    MoveUp = speed("MoveUp", 8, 72, 25, 41);
    MoveDown = speed("MoveDown", 8, 128, 25, 41);

    // This list shows the document's own row model, so a change made to those rows appears here
    // through the model's signals. ExtractedList below is given only a decoder.
    FileList = new ListBox(15, &Document->rows(), Client);
    place(FileList, "FileList", 43, 40, 193, 409);
    FileList->setFont(ListFont());
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without tracking, Qt sends mouse moves only while a button is held, and the status bar could
    // not follow the pointer. Mouse events of a scrolling view go to its viewport, so tracking is
    // set there.
    FileList->viewport()->setMouseTracking(true);

    ExtractedList = new ListBox(15, &TForm1::DisplayName, Client);
    place(ExtractedList, "ExtractedList", 268, 40, 208, 353);
    ExtractedList->setFont(ListFont());
    ExtractedList->setSelectionMode(QAbstractItemView::SingleSelection);

    DisplayFullPath = new QLineEdit(Client);
    place(DisplayFullPath, "DisplayFullPath", 267, 426, 369, 23);
    DisplayFullPath->setFont(ListFont());
    DisplayFullPath->setReadOnly(true);

    OpenBn = speed("OpenBn", 507, 40, 121, 25);
    ExportBn = speed("ExportBn", 507, 96, 121, 25);
    GenPath = new QCheckBox(tr("Генерировать путь"), Client);
    place(GenPath, "GenPath", 507, 144, 121, 17);
    DeleteBn = speed("DeleteBn", 507, 184, 121, 25);
    DeleteBn->SetOwnCaption(tr("Удалить"));
    AddBn = speed("AddBn", 507, 239, 121, 25);
    AddPath = new QCheckBox(tr("Добавить путь"), Client);
    place(AddPath, "AddPath", 520, 287, 97, 17);
    AddedPath = new QLineEdit(Client);
    place(AddedPath, "AddedPath", 507, 314, 121, 23);
    AddedPath->setFont(ListFont());
    ExitBn = speed("ExitBn", 507, 368, 121, 25);

    const std::pair<SpeedButton*, const char*> glyphs[] = {
        {MoveUp, "moveup"}, {MoveDown, "movedown"}, {OpenBn, "open"},  {ExportBn, "export"},
        {DeleteBn, "delete"}, {AddBn, "add"},         {ExitBn, "exit"},
    };
    // Each button takes two pictures, for example moveup.xpm and moveup-disabled.xpm. Only the
    // normal one goes into ImageList1, in the order of the table above.
    for (const auto& [button, name] : glyphs) {
        const QPixmap normal = Glyph(name);
        const QPixmap disabled = Glyph((std::string(name) + "-disabled").c_str());
        button->SetGlyph(normal, disabled);
        ImageList1.push_back(normal);
    }

    StatusBar = new ui::StatusBar(Client);
    place(StatusBar, "StatusBar", 0, 465, 651, 19);
    // The progress bar lies over the right part of the status bar: 303 to 650 across and 468 to
    // 483 down, inside 0 to 651 and 465 to 484. Both are children of Client, so it is raised to
    // stay visible.
    ProgressBar = new QProgressBar(Client);
    place(ProgressBar, "ProgressBar", 303, 468, 347, 15);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->raise();

    // The casts give the braced list a single element type, which the loop needs to compile.
    // OpenBn and ExitBn are left out, as they must work with no archive open.
    for (QWidget* w : {static_cast<QWidget*>(MoveUp), static_cast<QWidget*>(MoveDown),
                       static_cast<QWidget*>(ExportBn), static_cast<QWidget*>(GenPath),
                       static_cast<QWidget*>(DeleteBn), static_cast<QWidget*>(AddBn),
                       static_cast<QWidget*>(AddPath), static_cast<QWidget*>(AddedPath)})
        w->setEnabled(false);

    for (QWidget* w : {static_cast<QWidget*>(GenPath), static_cast<QWidget*>(AddPath)})
        w->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : {static_cast<QWidget*>(StatusBar), static_cast<QWidget*>(ProgressBar)})
        w->setFocusPolicy(Qt::NoFocus);
    // Each call places its second widget after its first, so the chain has to be built from front
    // to back. In another order, a later call could move a widget that is already in place.
    setTabOrder(FileList, GenPath);
    setTabOrder(GenPath, AddPath);
    setTabOrder(AddPath, ExtractedList);
    setTabOrder(ExtractedList, DisplayFullPath);
    setTabOrder(DisplayFullPath, AddedPath);
    FileList->setFocus();
}

void TForm1::BuildActions() {
    const QString openHint = QStringLiteral("Open|Opens an existing file");
    const QString saveHint = QStringLiteral("Save As|Saves the active file with a new name");
    const QString runHint = QStringLiteral("Run|Runs an application");

    // Creates a file action owned by the window and sets up its dialog. The filter is a row of
    // "description|pattern" pairs, all separated by bars. The action does nothing of the window's
    // own until Wire gives it its callbacks.
    auto fileAction = [&](FileDialogAction::Kind kind, const char* name, const QString& caption,
                          const QKeySequence& key, const QString& hint, const QString& defaultExt,
                          const QString& filter) {
        auto* a = new FileDialogAction(kind, *dialogs_, this);
        a->setObjectName(QString::fromLatin1(name));
        a->SetCaption(caption);
        a->SetShortCut(key);
        a->SetHint(hint);
        a->SetCategory(QStringLiteral("File"));
        a->Dialog().defaultExt = defaultExt;
        a->Dialog().filter = filter;
        ActionList1.push_back(a);
        return a;
    };
    auto runAction = [&](const char* name, const QString& caption, const QKeySequence& key) {
        auto* a = new RunFileAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->SetCaption(caption);
        a->SetShortCut(key);
        a->SetHint(runHint);
        a->SetCategory(QStringLiteral("File"));
        a->SetBrowseTitle(QStringLiteral("Run"));
        ActionList1.push_back(a);
        return a;
    };
    using K = FileDialogAction::Kind;

    OpenSLFFile = fileAction(K::Open, "OpenSLFFile", tr("&Открыть"), QKeySequence(Qt::CTRL | Qt::Key_O),
                             openHint, QStringLiteral("*.SLF"), tr("Пакетные файлы (*.slf)|*.slf"));
    ExportFiles = fileAction(K::SaveAs, "ExportFiles", tr("Извлечь"),
                             QKeySequence(Qt::CTRL | Qt::Key_Insert), saveHint, {}, {});
    SaveContent = fileAction(K::SaveAs, "SaveContent", tr("Сохранить Содержание"),
                             QKeySequence(Qt::CTRL | Qt::Key_P), saveHint, QStringLiteral(".txt"),
                             tr("Текстовый файл (*.txt)|*.txt"));
    SLFNew = fileAction(K::SaveAs, "SLFNew", tr("&Новый"), {}, saveHint, QStringLiteral("*.slf"),
                        tr("Пакетные файлы JA2 (*.slf)|*.slf"));
    AddFile = fileAction(K::Open, "AddFile", tr("&Добавить"), QKeySequence(Qt::CTRL | Qt::Key_V),
                         openHint, {}, {});
    ReplaceFile = fileAction(K::Open, "ReplaceFile", tr("&Заменить файл…"), {}, openHint, {}, {});
    ChoiseSTI = fileAction(K::Open, "ChoiseSTI", tr("&Выбор редактора STI"), {}, openHint,
                           QStringLiteral("*.exe"), tr("Исполняемые файлы (*.exe)|*.exe"));
#ifndef _WIN32
    // Programs here have no ".exe": all files are offered too, and shown first.
    ChoiseSTI->Dialog().filter += tr("|Все файлы (*)|*");
    // The index counts pairs from 1. The filter now reads as the *.exe pair followed by the *
    // pair, so 2 selects all files. The added text has to begin with a bar to separate the two
    // pairs.
    ChoiseSTI->Dialog().filterIndex = 2;
#endif
    ChoiseEDT = fileAction(K::Open, "ChoiseEDT", tr("В&ыбрать редактор EDT"), {}, openHint, {}, {});
    RunSTI = runAction("RunSTI", tr("Запустить редактор STI"), {});
    RunEDT = runAction("RunEDT", tr("З&апустить редактор EDT"), {});
    Manual = runAction("Manual", {}, QKeySequence(Qt::Key_F1));

    FileExit1 = new ExitAction(this, this);
    FileExit1->setObjectName(QStringLiteral("FileExit1"));
    FileExit1->SetCaption(tr("&Выход"));
    FileExit1->SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_X));
    FileExit1->SetHint(QStringLiteral("Exit|Quits the application"));
    FileExit1->SetCategory(QStringLiteral("File"));
    ActionList1.push_back(FileExit1);
}

// The order of menus and items here is more than looks: KeyDispatcher searches them in this order
// and stops at the first item with the key. Moving an entry can therefore change which one answers
// a key that two items share.
void TForm1::BuildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // The menu bar keeps the system's colours when the window gets its own.
    QPalette menuPalette = MainMenu1->palette();
    // Setting a colour to its present value changes nothing on screen, but Qt then treats the role
    // as set on this widget and no longer takes it from the parent. This has to happen before
    // FormCreate changes the window's palette.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        menuPalette.setColor(role, menuPalette.color(role));  // marks the roles as the menu bar's own
    MainMenu1->setPalette(menuPalette);

    // An item takes its own caption, an action to link to, or both. N10 has neither and is made a
    // separator; MI_Del, N4 and N5 have no action and are connected to their handlers directly in
    // Wire.
    auto item = [this](QMenu* menu, const char* name, const QString& ownCaption, Action* action) {
        auto* it = new MenuItem(ownCaption, menu);
        it->setObjectName(QString::fromLatin1(name));
        if (action) Link(it, action);
        menu->addAction(it);
        return it;
    };

    N1 = MainMenu1->addMenu(tr("&Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N6 = item(N1, "N6", {}, SLFNew);
    N9 = item(N1, "N9", {}, OpenSLFFile);
    ContentSave = item(N1, "ContentSave", {}, SaveContent);
    MI_RunSTI = item(N1, "MI_RunSTI", {}, RunSTI);
    MI_RunEDT = item(N1, "MI_RunEDT", {}, RunEDT);
    N10 = item(N1, "N10", {}, nullptr);
    N10->setSeparator(true);
    N11 = item(N1, "N11", {}, FileExit1);

    N2 = MainMenu1->addMenu(tr("&Правка"));
    N2->setObjectName(QStringLiteral("N2"));
    MI_Extract = item(N2, "MI_Extract", tr("&Извлечь файл(ы)"), ExportFiles);
    MI_Add = item(N2, "MI_Add", tr("&Добавить файл"), AddFile);
    MI_Del = item(N2, "MI_Del", tr("&Удалить файл"), nullptr);
    MI_Del->SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_X));
    MI_Replace = item(N2, "MI_Replace", tr("&Заменить файл…"), ReplaceFile);

    N12 = MainMenu1->addMenu(tr("&Настройка"));
    N12->setObjectName(QStringLiteral("N12"));
    STI1 = item(N12, "STI1", {}, ChoiseSTI);
    EDT2 = item(N12, "EDT2", {}, ChoiseEDT);

    N3 = MainMenu1->addMenu(tr("&Справка"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = item(N3, "N4", tr("&О программе"), nullptr);
    N5 = item(N3, "N5", tr("&Мануал"), nullptr);
    N5->SetShortCut(QKeySequence(Qt::Key_F1));
    SetHint(N5, QStringLiteral("Run|Runs an application"));

    for (MenuItem* it : {ContentSave, MI_RunSTI, MI_RunEDT, MI_Extract, MI_Add, MI_Del, MI_Replace}) it->setEnabled(false);
    auto* menuStyle = new MenuStyle;
    // QWidget::setStyle does not take ownership, so the window is made the owner. One style object
    // serves all four menus and must live as long as they do.
    menuStyle->setParent(this);
    for (QMenu* m : {N1, N2, N12, N3}) m->setStyle(menuStyle);

    Link(OpenBn, OpenSLFFile);
    Link(ExportBn, ExportFiles);
    Link(AddBn, AddFile);
    Link(ExitBn, FileExit1);
}

// Gives actions, buttons and menu items their handlers. DeleteBn and MI_Del share one handler, as
// neither has an action to join them. The lambdas hold a bare this, which works because the
// objects they are attached to belong to the window.
void TForm1::Wire() {
    OpenSLFFile->Accept = [this] { OpenSLFFileAccept(); };
    ExportFiles->BeforeExecute = [this] { ExportFilesBeforeExecute(); };
    ExportFiles->Accept = [this] { ExportFilesAccept(); };
    SaveContent->BeforeExecute = [this] { SaveContentBeforeExecute(); };
    SaveContent->Accept = [this] { SaveContentAccept(); };
    SLFNew->BeforeExecute = [this] { SLFNewBeforeExecute(); };
    SLFNew->Accept = [this] { SLFNewAccept(); };
    AddFile->Accept = [this] { AddFileAccept(); };
    ReplaceFile->BeforeExecute = [this] { ReplaceFileBeforeExecute(); };
    ReplaceFile->Accept = [this] { ReplaceFileAccept(); };
    connect(AddPath, &QCheckBox::toggled, this, [this] { AddPathClick(); });
    connect(DeleteBn, &QAbstractButton::clicked, this, [this] { DeleteBnClick(); });
    connect(MI_Del, &QAction::triggered, this, [this] { DeleteBnClick(); });
    connect(MoveUp, &QAbstractButton::clicked, this, [this] { MoveUpClick(); });
    connect(MoveDown, &QAbstractButton::clicked, this, [this] { MoveDownClick(); });
    ChoiseSTI->Accept = [this] { ChoiseSTIAccept(); };
    ChoiseEDT->Accept = [this] { ChoiseEDTAccept(); };
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(ExtractedList, &ListBox::SelectionChanged, this, [this] { ExtractedListClick(); });
    connect(ExtractedList, &ListBox::DoubleClicked, this, [this] { ExtractedListDblClick(); });
    // Key presses go to the list widget itself but mouse events to its viewport, so the two lists
    // are watched at different objects. eventFilter tells them apart by the same two pointers.
    ExtractedList->installEventFilter(this);
    connect(FileList, &ListBox::SelectionChanged, this, [this] { FileListClick(); });
    connect(FileList, &ListBox::DoubleClicked, this, [this] { FileListDblClick(); });
    FileList->viewport()->installEventFilter(this);

    // Linked actions are brought up to date just before their menu opens. The callback given to
    // KeyDispatcher does the same for a shortcut, so an item's enabled state is fresh by either
    // route.
    for (QMenu* m : {N1, N2, N12, N3}) connect(m, &QMenu::aboutToShow, this, [this, m] { UpdateMenuActions(m); });

    keys_ = new KeyDispatcher(this, MainMenu1, [this](QMenu* m) { UpdateMenuActions(m); }, this);
    // Installed on the application, the filter sees a key before the focused control does,
    // whichever control that is. Qt calls the filter installed last first, so hints_ sees each
    // event ahead of keys_.
    qApp->installEventFilter(keys_);
    hints_ = new HintTracker(this, [this](const QString& text) { StatusBar->SetPanelText(0, text); }, this);
    for (QMenu* m : {N1, N2, N12, N3}) hints_->Watch(m);
    qApp->installEventFilter(hints_);
}

void TForm1::UpdateMenuActions(QMenu* menu) {
    // Separators and items without a linked action are passed over, and so are entries that are
    // not a MenuItem. Submenus are not searched.
    for (QAction* a : menu->actions())
        if (auto* item = qobject_cast<MenuItem*>(a); item && item->LinkedAction()) item->LinkedAction()->Update();
}

void TForm1::FormCreate() {
    SettingsStep();
    QPalette p = palette();
    // Only the background role changes. Child widgets inherit it unless they have set their own,
    // as the menu bar has.
    p.setColor(QPalette::Window, QColor(231, 234, 241));
    setPalette(p);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs once, at the first show made by the program. Spontaneous events come from the
    // window system, for instance when a minimized window is restored. The flag is set before the
    // call, so a show event that arrives while FormShow is running does not start it again.
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    FormShow();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Application filters run before those on a single object, so a key that a menu item has taken
    // does not get this far.
    if (watched == ExtractedList && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // The key goes on to the list whatever the handler does.
        if (!typed.isEmpty()) {
            // Exceptions must not pass through Qt's event handling, so they are caught and
            // reported here.
            try {
                ExtractedListKeyPress(typed.front());
            } catch (...) {
                ReportError(std::current_exception());
            }
        }
        return false;
    }
    if (watched == FileList->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove:
                FileListMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                FileListMouseUp(me->button(), me->position().toPoint());
                break;
            }
            default:
                break;
        }
    }
    // Mouse events are only observed: they go on to the base class and the list, so selection and
    // scrolling work as usual.
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FileListMouseMove(const QPoint& point) {
    const int row = FileList->RowAt(point);
    // Over the empty space below the rows RowAt gives a negative row, which clears the panel
    // rather than leaving the last name there.
    StatusBar->SetPanelText(0, row >= 0 ? FileList->Text(row) : QString());
}

// A right click on a name makes that name the list's hint. The hint stays until another row is
// right-clicked; a click beside the rows returns early and keeps it.
void TForm1::FileListMouseUp(Qt::MouseButton button, const QPoint& point) {
    if (button != Qt::RightButton) return;
    const int row = FileList->RowAt(point);
    if (row < 0) return;
    FileList->SetShowHint(true);
    SetHint(FileList, FileList->Text(row));
}

// Decodes a stored name for display and serves as the decoder of both lists. One byte of 0x80 or
// more sends the whole name through the converter. The cast matters where char is signed: 0xC0
// would read as -64 and pass for ASCII. An empty name takes the short way and gives an empty
// string.
QString TForm1::DisplayName(QByteArrayView rawName) {
    // Plain ASCII names, by far the most common, need no converter.
    if (std::all_of(rawName.begin(), rawName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(rawName);
    return QString::fromStdString(platform::AnsiToUtf8(std::string_view(rawName.constData(), rawName.size())));
}

QByteArray TForm1::FileListName(int row) const { return FileList->Name(row); }

QString TForm1::FileListText(int row) const { return FileList->Text(row); }

void TForm1::FileListAdd(QByteArrayView rawName) { FileList->Add(rawName); }

void TForm1::FileListAdd(std::string_view rawName) {
    // The length is passed along because a string_view need not end in a zero byte. The explicit
    // QByteArrayView also selects the other overload, so this one does not call itself.
    FileListAdd(QByteArrayView(rawName.data(), static_cast<qsizetype>(rawName.size())));
}

void TForm1::FileListInsert(int row, QByteArrayView rawName) { FileList->Insert(row, rawName); }

// With three rows and no current one, currentRow() is -1 and the result is 0. A result of -1
// therefore means that the list is empty, and any other value can be used as a row.
int TForm1::FileListCurrentRow() const {
    if (FileList->count() == 0) return -1;
    // Like a list box's caret, a filled list always has a current row; it
    // is the first one until the user or a handler moves it.
    return std::max(0, FileList->currentRow());
}

std::vector<int> TForm1::FileListSelectedRows() const { return FileList->SelectedRows(); }

// Only switches things on. MoveUp and MoveDown are left to SetMoveGroupEnabled, and AddedPath,
// MI_RunSTI and MI_RunEDT keep the state they have.
void TForm1::EnableArchiveReadyGroup() {
    for (QWidget* w : {static_cast<QWidget*>(ExportBn), static_cast<QWidget*>(DeleteBn),
                       static_cast<QWidget*>(GenPath), static_cast<QWidget*>(AddBn), static_cast<QWidget*>(AddPath)})
        w->setEnabled(true);
    for (MenuItem* it : {MI_Extract, MI_Add, MI_Del, MI_Replace, ContentSave}) it->setEnabled(true);
}

void TForm1::SetMoveGroupEnabled(bool enabled) {
    MoveUp->setEnabled(enabled);
    MoveDown->setEnabled(enabled);
}

}  // namespace tarvelo::ui
