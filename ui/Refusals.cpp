/*
 * Turns a refused engine call into one finished message for the error box. CallEngine catches the
 * refusal and passes it to RefusalText, which picks a sentence by kind, fills its placeholders
 * from the refusal's details and, for most kinds, adds that the archive is unchanged. CallEngine
 * then throws the result as a WindowError. An edit that was made but not confirmed on disk takes
 * another path: CallEngine returns false, and ThrowIfUnconfirmed words that case. Nothing here
 * keeps state between calls.
 */
#include "ui/Refusals.h"

#include "platform/codepage.h"
#include "ui/DiskPath.h"
#include "ui/SafePath.h"

#include <QCoreApplication>

namespace tarvelo::ui {

namespace {

QString ArchiveText(const engine::ArchiveError::Details& d) {
    return DisplayPath(d.archive);
}

QString JournalText(const engine::ArchiveError::Details& d) {
    return DisplayPath(d.journal);
}

// Entry names arrive in the ANSI code page, while QString::fromStdString reads UTF-8. Without the
// conversion, names with letters outside ASCII would come out garbled.
QString EntryText(const engine::ArchiveError::Details& d) {
    return QString::fromStdString(platform::AnsiToUtf8(d.entryName));
}

}  // namespace

// The English of each kind is the engine's own (engine/refusal_text.cpp);
// a kind added there is worded here too.
QString RefusalText(const engine::ArchiveError& refusal) {
    using Kind = engine::ArchiveError::Kind;
    const engine::ArchiveError::Details& d = refusal.details();
    const QString archive = ArchiveText(d);
    // Starts with a space because it is appended to a complete sentence. It is added after the
    // placeholders are filled and only where it holds; kinds that end differently return without
    // it.
    const QString unchanged = QCoreApplication::translate("tarvelo::ui::Refusals", " Архив не изменён.");
    // There is no default case, so a compiler that checks switches over enums can report a kind
    // left out here. Such a kind leaves the switch and gets the engine's own sentence at the end.
    switch (refusal.kind()) {
        case Kind::TooShort:
            // The context and the sentence are spelled out as literals in every call because Qt's
            // lupdate collects translatable texts from the source and cannot follow a variable.
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Файл %1 слишком короткий для архива SLF.").arg(archive) + unchanged;
        // The count found now comes first and the one expected from opening second: an archive
        // opened with 10 files that now has 12 reads "теперь 12, а не 10". Both go into one arg
        // call with the path, which replaces all placeholders in a single pass, so a path that
        // itself contains "%2" stays intact. Chained calls would not give that.
        case Kind::CountChanged:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 изменился после открытия: число файлов в нём теперь %2, а не %3. "
                                  "Откройте его заново.")
                       .arg(archive, QString::number(d.count), QString::number(d.expected)) +
                   unchanged;
        case Kind::TooManyEntries:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Число файлов в заголовке архива %1 — %2, а изменять можно только архивы "
                                  "не больше чем из %3 файлов.")
                       .arg(archive, QString::number(d.count), QString::number(d.limit)) +
                   unchanged;
        case Kind::TableDoesNotFit:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 повреждён: таблица его файлов (записей: %2) не помещается в файле.")
                       .arg(archive, QString::number(d.count)) +
                   unchanged;
        case Kind::TooLarge:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 занимает 4 ГБ или больше: поля архива SLF не могут описать такой файл.")
                       .arg(archive) +
                   unchanged;
        case Kind::DataOutside:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 повреждён: данные файла «%2» лежат вне области данных.")
                       .arg(archive, EntryText(d)) +
                   unchanged;
        // The limit serves as the number of files already present. The sentence ends by saying
        // that the file was not added, so the common ending is left out.
        case Kind::Full:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "В архиве %1 уже %2 файлов — больше в архив SLF не поместится. Файл не добавлен.")
                .arg(archive, QString::number(d.limit));
        case Kind::WouldBeTooLarge:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "С этим файлом архив %1 достиг бы 4 ГБ — больше, чем могут описать поля архива "
                                  "SLF.")
                       .arg(archive) +
                   unchanged;
        case Kind::SplitsEntry:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 повреждён: новый файл пришлось бы вставить внутрь данных файла «%2».")
                       .arg(archive, EntryText(d)) +
                   unchanged;
        case Kind::SharesData:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 повреждён: данные файла «%2» пересекаются с данными изменяемого файла.")
                       .arg(archive, EntryText(d)) +
                   unchanged;
        case Kind::NoSuchRow:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "В архиве %1 нет такой строки. Откройте его заново.").arg(archive) + unchanged;
        // The one sentence built here that names neither an archive nor an entry.
        case Kind::NoMemory:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Недостаточно памяти, чтобы поменять файлы местами.") + unchanged;
        case Kind::NotAJournal:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Рядом с архивом %1 лежит файл %2, который не является журналом Tarvelo. "
                                  "Переместите его в другое место, чтобы изменять архив.")
                       .arg(archive, JournalText(d)) +
                   unchanged;
        // Placeholders are matched by number, not by their place in the sentence: the journal, %2,
        // is mentioned before the archive, %1, yet the arguments keep the order archive, journal.
        // A translation may reorder them in the same way.
        case Kind::JournalFromNewer:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Журнал прерванного перемещения %2 записан более новой версией Tarvelo. "
                                  "Откройте архив %1 этой версией, чтобы она отменила перемещение.")
                       .arg(archive, JournalText(d)) +
                   unchanged;
        case Kind::JournalDamaged:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Журнал прерванного перемещения %2 повреждён, поэтому перемещение нельзя "
                                  "отменить: два файла архива %1, которые менялись местами, могут быть повреждены. "
                                  "Переместите журнал в другое место, чтобы работать с архивом как есть.")
                       .arg(archive, JournalText(d)) +
                   unchanged;
        case Kind::JournalDoesNotFit:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Журнал прерванного перемещения %2 не подходит к архиву %1: с тех пор архив "
                                  "изменила другая программа. Переместите журнал в другое место, чтобы изменять "
                                  "архив.")
                       .arg(archive, JournalText(d)) +
                   unchanged;
        // entryName is what the row holds now and shownName is what was shown for it. If row 5 was
        // shown as A.STI and now holds B.STI, the text says "в строке 5 теперь «B.STI», а не
        // «A.STI»". Swapping the two would reverse the meaning.
        case Kind::RowChanged:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 изменился после открытия: в строке %2 теперь «%3», а не «%4». "
                                  "Откройте его заново.")
                       .arg(archive, QString::number(d.row), EntryText(d),
                            QString::fromStdString(platform::AnsiToUtf8(d.shownName))) +
                   unchanged;
        // UnsafeNameText already says that the file was not added, so nothing is appended.
        case Kind::UnsafeName:
            return UnsafeNameText(EntryText(d), d.nameFault);
        case Kind::SameName:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Для игры имя «%2» совпадает с другим именем, поэтому неизвестно, "
                                  "какой файл архива %1 имеется в виду.")
                       .arg(archive, EntryText(d)) +
                   unchanged;
        case Kind::NotInLookupOrder:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 не упорядочен так, как игра ищет в нём имена, поэтому "
                                  "правильного места для нового файла в нём нет.")
                       .arg(archive) +
                   unchanged;
        // The second name depends on whether the clash has a row. With row -1 it is taken from
        // otherName; with row 0 or higher it is entryName. Row 0 counts as a real row, so the test
        // must stay "less than zero".
        case Kind::IndistinctName:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Для игры имя «%1» не отличается от имени «%2»: она прочтёт только один "
                                  "из этих файлов.")
                       .arg(QString::fromStdString(platform::AnsiToUtf8(d.givenName)),
                            QString::fromStdString(platform::AnsiToUtf8(d.row < 0 ? d.otherName : d.entryName))) +
                   unchanged;
        case Kind::NoSuchName:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "В архиве %1 нет файла с именем «%2».")
                       .arg(archive, QString::fromStdString(platform::AnsiToUtf8(d.givenName))) +
                   unchanged;
        case Kind::JournalNotTrusted:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Рядом с архивом %1 под именем его журнала лежит файл %2, но записал его не "
                                  "владелец архива (или его могут изменять другие), поэтому он не применяется. "
                                  "Переместите его в другое место, чтобы изменять архив.")
                       .arg(archive, JournalText(d)) +
                   unchanged;
        // The third placeholder follows its word without a space because it brings its own
        // punctuation. With the reason "busy" the text reads "не удалось удалить: busy."; with an
        // empty reason it closes directly as "не удалось удалить." The reason is inserted as
        // received, without translation.
        case Kind::JournalLeftOver:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Прерванное перемещение файла в архиве %1 отменено, архив цел, но его журнал %2 "
                                  "не удалось удалить%3. Удалите журнал, чтобы изменять архив.")
                       .arg(archive, JournalText(d),
                            d.reason.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(d.reason)) +
                   unchanged;
        // No promise of an unchanged archive here: the interrupted move is still waiting to be
        // undone. The reason ends the message, so any text added after it would run into it.
        case Kind::MoveNotUndone:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Перемещение файла в архиве %1 было прервано, и его нужно отменить, прежде чем "
                                  "читать архив, но сейчас это невозможно: %2")
                .arg(archive, QString::fromStdString(d.reason));
        // The common ending would mislead, since the file now under this name belongs to another
        // program. The sentence says itself that the edit was not made and that this file was left
        // alone.
        case Kind::ReplacedDuringEdit:
            return QCoreApplication::translate("tarvelo::ui::Refusals", "Пока архив %1 изменялся, другая программа положила на его место свой файл. "
                                  "Изменение не сделано; файл, который теперь лежит под этим именем, — файл другой "
                                  "программы, и он не тронут.")
                .arg(archive);
    }
    // Reached only by a kind that has no case above. The user then sees the engine's English text
    // instead of an empty box.
    return QString::fromUtf8(refusal.what());
}

// The fault must be a real one: for NameFault::None, NameFaultText returns an empty string and the
// sentence would have a gap after the colon. Name and fault are filled in together, so a typed
// name such as "a%2.sti" is shown as typed.
QString UnsafeNameText(const QString& name, engine::NameFault fault) {
    return QCoreApplication::translate("tarvelo::ui::Refusals", "Имя «%1» нельзя записать в архив: %2 — такой файл нельзя было бы безопасно извлечь "
                          "из архива. Файл не добавлен.")
        .arg(name, NameFaultText(fault));
}

// Takes the result of CallEngine. Call it after the window has been brought up to date, since the
// throw skips the rest of the caller, and the archive already holds the change. With true it does
// nothing.
void ThrowIfUnconfirmed(bool confirmed, const QString& archive) {
    if (confirmed) return;
    throw WindowError(QCoreApplication::translate("tarvelo::ui::Refusals", "Архив %1 изменён, но система не подтвердила, что изменение записано на диск.")
                          .arg(archive));
}

}  // namespace tarvelo::ui
