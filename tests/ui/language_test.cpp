// The window in English: every source text has a finished translation built
// into the program, an English window shows no Russian text, its captions
// fit the controls designed for the Russian ones, and the language is
// chosen by --lang or the settings file, Russian otherwise.
#include "ArchiveFixture.h"
#include "UiTest.h"

#include "app/Translations.h"
#include "ui/About.h"
#include "ui/Language.h"
#include "ui/Refusals.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QXmlStreamReader>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace tarvelo;
using ui::Language;
using ui::TForm1;

namespace {

bool HasCyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// The translators the test installed go again when it ends, so that each
// test starts from the designed Russian with Qt's texts untranslated.
struct InLanguage {
    explicit InLanguage(Language language) { app::InstallTranslations(*qApp, language); }
    ~InLanguage() {
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        ui::SetWindowLanguage(Language::Russian);
    }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;
};

struct Message {
    QString context, source, translation;
    bool finished = true;
};

// The messages of a Qt Linguist file, keyed by context and source text.
std::map<std::pair<QString, QString>, Message> ReadTs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    std::map<std::pair<QString, QString>, Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") context = xml.readElementText();
        if (xml.name() == u"message") message = Message{context, {}, {}, true};
        if (xml.name() == u"source") message.source = xml.readElementText();
        if (xml.name() == u"translation") {
            message.finished = xml.attributes().value(QStringLiteral("type")).isEmpty();
            message.translation = xml.readElementText();
            messages[{message.context, message.source}] = message;
        }
    }
    if (xml.hasError()) qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return messages;
}

std::set<QString> Placeholders(const QString& text) {
    std::set<QString> found;
    for (const auto& m : QRegularExpression(QStringLiteral("%\\d")).globalMatch(text)) found.insert(m.captured());
    return found;
}

// Every text a person reads in a widget tree: captions, titles, tips and
// the texts of the actions and menus it holds.
QStringList VisibleTexts(QWidget* root) {
    QStringList texts{root->windowTitle(), root->toolTip(), root->statusTip()};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        texts << w->windowTitle() << w->toolTip() << w->statusTip();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* menu = qobject_cast<QMenu*>(w)) texts << menu->title();
    }
    for (QAction* a : root->findChildren<QAction*>()) texts << a->text() << a->toolTip() << a->statusTip();
    return texts;
}

// A caption that must fit its control: the width it needs and the width it has.
struct Fit {
    QString name, text;
    int needed, available;
};

std::vector<Fit> WindowFits(const TForm1& f) {
    std::vector<Fit> fits;
    for (const QLabel* l : {f.Label3, f.Label4, f.Label2})
        fits.push_back({l->objectName(), l->text(), l->fontMetrics().horizontalAdvance(l->text()), l->width()});
    for (const QCheckBox* c : {f.GenPath, f.AddPath}) {
        // The caption starts where the style puts it, right of the box.
        QStyleOptionButton option;
        option.initFrom(c);
        option.text = c->text();
        const int left = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, c).left();
        fits.push_back({c->objectName(), c->text(), left + c->fontMetrics().horizontalAdvance(c->text()), c->width()});
    }
    for (const ui::SpeedButton* b : {f.OpenBn, f.ExportBn, f.DeleteBn, f.AddBn, f.ExitBn}) {
        const int text = b->fontMetrics().size(Qt::TextShowMnemonic, b->Caption()).width();
        fits.push_back({b->objectName(), b->Caption(), b->Glyph().width() + 4 + text, b->width()});
    }
    return fits;
}

std::vector<Fit> AboutFits(const ui::TAboutBox& box) {
    std::vector<Fit> fits;
    for (const QLabel* l : {box.Version, box.Copyright, box.Label1, box.Label2})
        fits.push_back({l->objectName(), l->text(), l->fontMetrics().horizontalAdvance(l->text()), l->width()});
    const QPushButton* ok = box.OKButton;
    const int margin = ok->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, ok);
    fits.push_back(
        {ok->objectName(), ok->text(), ok->fontMetrics().horizontalAdvance(ok->text()) + margin, ok->width()});
    return fits;
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void everyTextOfTheSourcesHasAFinishedTranslation();
    void englishWindowShowsNoRussian();
    void englishBoxesAndQtTextsAreEnglish();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void commandLineOption_data();
    void commandLineOption();
    void settingsFileChoosesUnlessTheCommandLineDoes();
    void manualFollowsTheLanguage();
    void systemMessagesFollowEnglish();
};

// lupdate's own scan of the sources, compared with the translation that is
// kept and with what the program has built in: a text added to the window
// without its English fails here.
void LanguageTest::everyTextOfTheSourcesHasAFinishedTranslation() {
#ifdef _WIN32
    QSKIP("lupdate is a program of the build machine, which a Windows program under Wine cannot start; "
          "the Linux run of this test checks the same sources");
#endif
    QTemporaryDir dir;
    const QString scanned = dir.filePath(QStringLiteral("scan.ts"));
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(TARVELO_SOURCE_DIR));
    lupdate.start(QStringLiteral(TARVELO_LUPDATE), {QStringLiteral("-silent"), QStringLiteral("-I"), QStringLiteral("."),
                                                    QStringLiteral("ui"), QStringLiteral("settings"),
                                                    QStringLiteral("-ts"), scanned});
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);

    const auto found = ReadTs(scanned);
    const auto kept = ReadTs(QStringLiteral(TARVELO_SOURCE_DIR "/ui/translations/tarvelo_en.ts"));
    // lupdate saw the window's texts at all, the settings library's too.
    QVERIFY(found.count({QStringLiteral("tarvelo::ui::TForm1"), QStringLiteral("&Файл")}));
    QVERIFY(found.count({QStringLiteral("tarvelo::settings"), QStringLiteral("нет свободного имени для временного файла")}));
    InLanguage english(Language::English);
    for (const auto& [key, message] : found) {
        const QString where = key.first + QStringLiteral(": ") + key.second;
        const auto it = kept.find(key);
        QVERIFY2(it != kept.end(), qPrintable(QStringLiteral("no English for ") + where));
        const Message& english = it->second;
        QVERIFY2(english.finished && !english.translation.isEmpty(), qPrintable(QStringLiteral("unfinished: ") + where));
        QVERIFY2(!HasCyrillic(english.translation), qPrintable(english.translation));
        QCOMPARE(Placeholders(english.translation), Placeholders(key.second));
        // Leading and trailing blanks are part of how texts are joined.
        QCOMPARE(english.translation.startsWith(u' '), key.second.startsWith(u' '));
        QCOMPARE(english.translation.endsWith(u' '), key.second.endsWith(u' '));
        QCOMPARE(QCoreApplication::translate(key.first.toUtf8().constData(), key.second.toUtf8().constData()),
                 english.translation);
    }
}

void LanguageTest::englishWindowShowsNoRussian() {
    InLanguage english(Language::English);
    test::ShownWindow w;
    TForm1& f = *w.form;
    QStringList texts = VisibleTexts(&f);
    for (const ui::FileDialogAction* a : {f.OpenSLFFile, f.ExportFiles, f.SaveContent, f.SLFNew, f.AddFile,
                                          f.ChoiseSTI, f.ChoiseEDT})
        texts << a->Dialog().title << a->Dialog().filter;
    const ui::TAboutBox about(&f);
    texts << VisibleTexts(const_cast<ui::TAboutBox*>(&about));
    for (const QString& text : texts) QVERIFY2(!HasCyrillic(text), qPrintable(text));

    // The translation reached the captions at all, menus and buttons alike.
    QCOMPARE(f.N1->title(), QStringLiteral("&File"));
    QCOMPARE(f.MI_Extract->text().section(u'\t', 0, 0), QStringLiteral("E&xtract file(s)"));
    QCOMPARE(f.OpenBn->Caption(), QStringLiteral("&Open"));
    QCOMPARE(f.DeleteBn->Caption(), QStringLiteral("Delete"));
    QCOMPARE(f.SLFNew->Dialog().filter, QStringLiteral("JA2 archive files (*.slf)|*.slf"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
}

void LanguageTest::englishBoxesAndQtTextsAreEnglish() {
    InLanguage english(Language::English);
    test::ShownWindow w;
    TForm1& f = *w.form;

    w.dialogs.answerFile(QDir::temp().filePath(QStringLiteral("maps.dat")));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.OpenSLFFile->Execute();
    QCOMPARE(w.dialogs.messages(),
             std::vector<ui::MessageSpec>{ui::ErrorMessage(QStringLiteral("Wrong extension. Choose another file."),
                                                           QStringLiteral("Error"))});

    // A refusal worded by a free function, and a shared title made before
    // the language was chosen.
    engine::ArchiveError::Details details;
    details.archive = "/tmp/maps.slf";
    QCOMPARE(ui::RefusalText(engine::ArchiveError(engine::ArchiveError::Kind::TooShort, details)),
             QStringLiteral("The file /tmp/maps.slf is too short for an SLF archive. The archive is unchanged."));

    // Qt's own texts stay Qt's English: no Russian translation of Qt is loaded.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Q"), QStringLiteral("?"),
                         QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Yes"));
    const std::unique_ptr<QFileDialog> open = ui::MakeFileDialog(ui::FileDialogSpec{}, false);
    QCOMPARE(open->windowTitle(), QStringLiteral("Open"));
    auto* lookIn = open->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text(), QStringLiteral("Look in:"));
}

void LanguageTest::captionsFitTheirControls_data() {
    QTest::addColumn<Language>("language");
    QTest::newRow("Russian") << Language::Russian;
    QTest::newRow("English") << Language::English;
}

void LanguageTest::captionsFitTheirControls() {
    if (!test::FontsToMeasureWith()) QSKIP("no font to measure text with on this platform (Qt's offscreen platform for Windows has none here)");
    QFETCH(Language, language);
    InLanguage chosen(language);
    test::ShownWindow w;
    const ui::TAboutBox about(w.form.get());
    std::vector<Fit> fits = WindowFits(*w.form);
    for (const Fit& fit : AboutFits(about)) fits.push_back(fit);
    // The designed Russian caption "Содержимое файла" runs one pixel past its
    // label in Liberation Serif, which stands in for Times New Roman here;
    // that pixel is the design's own. English captions must fit outright.
    const int tolerance = language == Language::Russian ? 1 : 0;
    QStringList clipped;
    for (const Fit& fit : fits) {
        QVERIFY2(!fit.text.isEmpty(), qPrintable(fit.name));
        if (fit.needed > fit.available + tolerance)
            clipped << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                           .arg(fit.name, fit.text)
                           .arg(fit.needed)
                           .arg(fit.available);
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    if (qEnvironmentVariableIsSet("TARVELO_SCREENSHOTS")) {
        const QString folder = qEnvironmentVariable("TARVELO_SCREENSHOTS");
        const QString suffix = language == Language::English ? QStringLiteral("en") : QStringLiteral("ru");
        w.form->grab().save(folder + QStringLiteral("/window-") + suffix + QStringLiteral(".png"));
        // The archive of the README's screenshot, open.
        QTemporaryDir archiveFolder;
        const QString archive = archiveFolder.filePath(QStringLiteral("maps.slf"));
        test::MakeArchive(archive, {{"tiles\\grass.sti", "g"}, {"tiles\\rock.sti", "r"}, {"tiles\\water.sti", "w"},
                                    {"\xea\xe0\xf0\xf2\xe0.edt", "k"}});
        w.dialogs.answerFile(archive);
        w.form->OpenSLFFile->Execute();
        w.form->grab().save(folder + QStringLiteral("/window-open-") + suffix + QStringLiteral(".png"));
        const_cast<ui::TAboutBox&>(about).grab().save(folder + QStringLiteral("/about-") + suffix +
                                                      QStringLiteral(".png"));
        w.form->N1->popup(w.form->mapToGlobal(QPoint(0, 0)));
        w.form->N1->grab().save(folder + QStringLiteral("/menu-file-") + suffix + QStringLiteral(".png"));
        w.form->N1->hide();
    }
}

void LanguageTest::commandLineOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("code");  // "-" for no option
    QTest::newRow("none") << QStringList{"maps.slf"} << QStringList{"maps.slf"} << "-";
    QTest::newRow("before the archive") << QStringList{"--lang", "en", "maps.slf"} << QStringList{"maps.slf"} << "en";
    QTest::newRow("after the archive") << QStringList{"maps.slf", "--lang", "EN"} << QStringList{"maps.slf"} << "EN";
    QTest::newRow("joined") << QStringList{"--lang=ru"} << QStringList{} << "ru";
    QTest::newRow("the last counts") << QStringList{"--lang", "ru", "--lang=en"} << QStringList{} << "en";
    QTest::newRow("no code") << QStringList{"maps.slf", "--lang"} << QStringList{"maps.slf"} << "";
    QTest::newRow("a name that only starts so") << QStringList{"--language"} << QStringList{"--language"} << "-";
}

void LanguageTest::commandLineOption() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);
    QFETCH(QString, code);
    QStringList all = QStringList{QStringLiteral("tarvelo")} + arguments;
    const auto taken = app::TakeLanguageOption(all);
    QCOMPARE(all.value(0), QStringLiteral("tarvelo"));
    QCOMPARE(all.mid(1), kept);
    QCOMPARE(taken ? QString::fromStdString(*taken) : QStringLiteral("-"), code);
}

void LanguageTest::settingsFileChoosesUnlessTheCommandLineDoes() {
    QTemporaryDir dir;
    settings::SetProgramPath(settings::DiskPath(dir.filePath(QStringLiteral("tarvelo"))));
    const auto chosen = [](std::optional<std::string> option) { return app::ChosenLanguage(option); };
    // No settings file yet: the designed Russian.
    QCOMPARE(chosen({}), Language::Russian);
    QCOMPARE(chosen("en"), Language::English);

    QFile ini(dir.filePath(QStringLiteral("tarvelo.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\nlanguage=en\r\n");
    ini.close();
    QCOMPARE(chosen({}), Language::English);
    QCOMPARE(chosen("ru"), Language::Russian);
    // A code the window does not know leaves the choice to the file.
    QCOMPARE(chosen("de"), Language::English);
    QCOMPARE(chosen(""), Language::English);

    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("Language=fr\r\n");
    ini.close();
    QCOMPARE(chosen({}), Language::Russian);
    settings::SetProgramPath({});
}

void LanguageTest::manualFollowsTheLanguage() {
    QTemporaryDir dir;
    InLanguage english(Language::English);
    test::ShownWindow w(dir.filePath(QStringLiteral("tarvelo")));
    TForm1& f = *w.form;
    QCOMPARE(test::Slashed(f.Manual->FileName()), dir.filePath(QStringLiteral("SLFManual-en.chm")));

    // Only the Russian manual beside the program: it is not the one asked for.
    QFile russian(dir.filePath(QStringLiteral("SLFManual.chm")));
    QVERIFY(russian.open(QIODevice::WriteOnly));
    russian.close();
    w.dialogs.answer(ui::MessageButton::Ok);
    f.N5->trigger();
    QCOMPARE(w.dialogs.messages(),
             std::vector<ui::MessageSpec>{ui::ErrorMessage(QStringLiteral("Could not find the file SLFManual-en.chm"),
                                                           QStringLiteral("Oops!"))});
}

// A session that asks the C library for Russian messages, as a Russian
// desktop does: the English window still shows the system's reasons in English.
void LanguageTest::systemMessagesFollowEnglish() {
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "ru");
    if (!std::setlocale(LC_ALL, "C.UTF-8")) QSKIP("no C.UTF-8 locale");
    const QString russian = QString::fromUtf8(std::strerror(ENOENT));
    if (!HasCyrillic(russian)) {
        std::setlocale(LC_ALL, locale.c_str());
        qputenv("LANGUAGE", language);
        QSKIP("the C library's Russian messages (libc-l10n) are not installed");
    }
    {
        InLanguage english(Language::English);
        QCOMPARE(QString::fromUtf8(std::strerror(ENOENT)), QStringLiteral("No such file or directory"));
    }
    std::setlocale(LC_ALL, locale.c_str());
    qputenv("LANGUAGE", language);
}

TARVELO_UI_TEST_MAIN(LanguageTest)
#include "language_test.moc"
