<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>tarvelo::settings</name>
    <message>
        <source>Не удалось сохранить настройки в файл %1: %2</source>
        <translation>Could not save the settings to the file %1: %2</translation>
    </message>
    <message>
        <source>путь с переводом строки или нулевым байтом не помещается в строку файла</source>
        <translation>a path holding a line break or a zero byte does not fit in a line of the file</translation>
    </message>
    <message>
        <source>нет свободного имени для временного файла</source>
        <translation>no free name for a temporary file</translation>
    </message>
</context>
<context>
    <name>tarvelo::ui::QtDialogs</name>
    <message>
        <source>Папка</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Сохранить как</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>tarvelo::ui::Refusals</name>
    <message>
        <source> Архив не изменён.</source>
        <translation> The archive is unchanged.</translation>
    </message>
    <message>
        <source>Файл %1 слишком короткий для архива SLF.</source>
        <translation>The file %1 is too short for an SLF archive.</translation>
    </message>
    <message>
        <source>Архив %1 изменился после открытия: число файлов в нём теперь %2, а не %3. Откройте его заново.</source>
        <translation>The archive %1 has changed since it was opened: it now holds %2 files, not %3. Open it again.</translation>
    </message>
    <message>
        <source>Число файлов в заголовке архива %1 — %2, а изменять можно только архивы не больше чем из %3 файлов.</source>
        <translation>The header of the archive %1 gives %2 files, but only archives of at most %3 files can be changed.</translation>
    </message>
    <message>
        <source>Архив %1 повреждён: таблица его файлов (записей: %2) не помещается в файле.</source>
        <translation>The archive %1 is damaged: its table of files (%2 records) does not fit in the file.</translation>
    </message>
    <message>
        <source>Архив %1 занимает 4 ГБ или больше: поля архива SLF не могут описать такой файл.</source>
        <translation>The archive %1 takes 4 GB or more: the fields of an SLF archive cannot describe such a file.</translation>
    </message>
    <message>
        <source>Архив %1 повреждён: данные файла «%2» лежат вне области данных.</source>
        <translation>The archive %1 is damaged: the data of the file “%2” lie outside the data area.</translation>
    </message>
    <message>
        <source>В архиве %1 уже %2 файлов — больше в архив SLF не поместится. Файл не добавлен.</source>
        <translation>The archive %1 already holds %2 files, as many as an SLF archive can. The file was not added.</translation>
    </message>
    <message>
        <source>Архив %1 повреждён: новый файл пришлось бы вставить внутрь данных файла «%2».</source>
        <translation>The archive %1 is damaged: the new file would have to go inside the data of the file “%2”.</translation>
    </message>
    <message>
        <source>В архиве %1 нет такой строки. Откройте его заново.</source>
        <translation>The archive %1 has no such row. Open it again.</translation>
    </message>
    <message>
        <source>Недостаточно памяти, чтобы поменять файлы местами.</source>
        <translation>Not enough memory to swap the files.</translation>
    </message>
    <message>
        <source>Рядом с архивом %1 лежит файл %2, который не является журналом Tarvelo. Переместите его в другое место, чтобы изменять архив.</source>
        <translation>Beside the archive %1 lies the file %2, which is not a journal of Tarvelo. Move it elsewhere to change the archive.</translation>
    </message>
    <message>
        <source>Журнал прерванного перемещения %2 записан более новой версией Tarvelo. Откройте архив %1 этой версией, чтобы она отменила перемещение.</source>
        <translation>The journal of an interrupted move %2 was written by a newer version of Tarvelo. Open the archive %1 with that version so that it undoes the move.</translation>
    </message>
    <message>
        <source>Журнал прерванного перемещения %2 повреждён, поэтому перемещение нельзя отменить: два файла архива %1, которые менялись местами, могут быть повреждены. Переместите журнал в другое место, чтобы работать с архивом как есть.</source>
        <translation>The journal of an interrupted move %2 is damaged, so the move cannot be undone: the two files of the archive %1 that were being swapped may be damaged. Move the journal elsewhere to work with the archive as it is.</translation>
    </message>
    <message>
        <source>Журнал прерванного перемещения %2 не подходит к архиву %1: с тех пор архив изменила другая программа. Переместите журнал в другое место, чтобы изменять архив.</source>
        <translation>The journal of an interrupted move %2 does not match the archive %1: another program has changed the archive since. Move the journal elsewhere to change the archive.</translation>
    </message>
    <message>
        <source>Перемещение файла в архиве %1 было прервано, и его нужно отменить, прежде чем читать архив, но сейчас это невозможно: %2</source>
        <translation>A move of a file in the archive %1 was interrupted and must be undone before the archive is read, but that is not possible now: %2</translation>
    </message>
    <message>
        <source>Архив %1 изменён, но система не подтвердила, что изменение записано на диск.</source>
        <translation>The archive %1 is changed, but the system did not confirm that the change is written to disk.</translation>
    </message>
    <message>
        <source>Архив %1 изменился после открытия: в строке %2 теперь «%3», а не «%4». Откройте его заново.</source>
        <translation>The archive %1 has changed since it was opened: row %2 now holds “%3”, not “%4”. Open it again.</translation>
    </message>
    <message>
        <source>Рядом с архивом %1 под именем его журнала лежит файл %2, но записал его не владелец архива (или его могут изменять другие), поэтому он не применяется. Переместите его в другое место, чтобы изменять архив.</source>
        <translation>Beside the archive %1, under its journal&apos;s name, lies the file %2, but it was not written by the archive&apos;s owner (or others may change it), so it is not applied. Move it elsewhere to change the archive.</translation>
    </message>
    <message>
        <source>Прерванное перемещение файла в архиве %1 отменено, архив цел, но его журнал %2 не удалось удалить%3. Удалите журнал, чтобы изменять архив.</source>
        <translation>The interrupted move in the archive %1 has been undone and the archive is whole, but its journal %2 could not be removed%3. Remove the journal to change the archive.</translation>
    </message>
    <message>
        <source>Архив %1 не упорядочен так, как игра ищет в нём имена, поэтому правильного места для нового файла в нём нет.</source>
        <translation>The archive %1 is not in the order in which the game looks its names up, so there is no right place in it for a new file.</translation>
    </message>
    <message>
        <source>Для игры имя «%1» не отличается от имени «%2»: она прочтёт только один из этих файлов.</source>
        <translation>To the game the name “%1” is the same as “%2”: it would read only one of these files.</translation>
    </message>
    <message>
        <source>В архиве %1 нет файла с именем «%2».</source>
        <translation>The archive %1 holds no file called “%2”.</translation>
    </message>
    <message>
        <source>Пока архив %1 изменялся, другая программа положила на его место свой файл. Изменение не сделано; файл, который теперь лежит под этим именем, — файл другой программы, и он не тронут.</source>
        <translation>While the archive %1 was being changed, another program put its own file in its place. The change was not made; the file now under that name is the other program&apos;s, and it was not touched.</translation>
    </message>
    <message>
        <source>Имя «%1» нельзя записать в архив: %2 — такой файл нельзя было бы безопасно извлечь из архива. Файл не добавлен.</source>
        <translation>The name “%1” cannot be written to the archive: %2, so the file could not be extracted from the archive safely. The file was not added.</translation>
    </message>
    <message>
        <source>С этим файлом архив %1 достиг бы 4 ГБ — больше, чем могут описать поля архива SLF.</source>
        <translation>With this file the archive %1 would reach 4 GB, more than the fields of an SLF archive can describe.</translation>
    </message>
    <message>
        <source>Архив %1 повреждён: данные файла «%2» пересекаются с данными изменяемого файла.</source>
        <translation>The archive %1 is damaged: the data of the file “%2” overlap the data of the file being changed.</translation>
    </message>
    <message>
        <source>Для игры имя «%2» совпадает с другим именем, поэтому неизвестно, какой файл архива %1 имеется в виду.</source>
        <translation>To the game the name “%2” is the same as another name, so which file of the archive %1 is meant is not known.</translation>
    </message>
</context>
<context>
    <name>tarvelo::ui::SafePath</name>
    <message>
        <source>путь от корня диска</source>
        <translation>a path from the root of the disk</translation>
    </message>
    <message>
        <source>указан диск</source>
        <translation>a drive is named</translation>
    </message>
    <message>
        <source>переход в родительскую папку «..»</source>
        <translation>a step up to the parent folder “..”</translation>
    </message>
    <message>
        <source>нет имени файла</source>
        <translation>no file name</translation>
    </message>
</context>
<context>
    <name>tarvelo::ui::TAboutBox</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Версия  </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>Автор:  Команда Tarvelo</source>
        <translation>Author:  The Tarvelo team</translation>
    </message>
    <message>
        <source>Контактная инфа:  e-mail  </source>
        <translation>Contact:  e-mail  </translation>
    </message>
    <message>
        <source>Сайт</source>
        <translation>Site</translation>
    </message>
</context>
<context>
    <name>tarvelo::ui::TForm1</name>
    <message>
        <source>Содержимое файла</source>
        <translation>Archive contents</translation>
    </message>
    <message>
        <source>Извлечённые файлы</source>
        <translation>Extracted files</translation>
    </message>
    <message>
        <source>Полный путь</source>
        <translation>Full path</translation>
    </message>
    <message>
        <source>Генерировать путь</source>
        <translation>Generate path</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Добавить путь</source>
        <translation>Add path</translation>
    </message>
    <message>
        <source>&amp;Открыть</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Пакетные файлы (*.slf)|*.slf</source>
        <translation>Archive files (*.slf)|*.slf</translation>
    </message>
    <message>
        <source>Извлечь</source>
        <translation>Extract</translation>
    </message>
    <message>
        <source>Сохранить Содержание</source>
        <translation>Save Contents</translation>
    </message>
    <message>
        <source>Текстовый файл (*.txt)|*.txt</source>
        <translation>Text file (*.txt)|*.txt</translation>
    </message>
    <message>
        <source>&amp;Новый</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>Пакетные файлы JA2 (*.slf)|*.slf</source>
        <translation>JA2 archive files (*.slf)|*.slf</translation>
    </message>
    <message>
        <source>&amp;Добавить</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>&amp;Выбор редактора STI</source>
        <translation>&amp;Choose STI editor</translation>
    </message>
    <message>
        <source>Исполняемые файлы (*.exe)|*.exe</source>
        <translation>Programs (*.exe)|*.exe</translation>
    </message>
    <message>
        <source>|Все файлы (*)|*</source>
        <translation>|All files (*)|*</translation>
    </message>
    <message>
        <source>В&amp;ыбрать редактор EDT</source>
        <translation>C&amp;hoose EDT editor</translation>
    </message>
    <message>
        <source>Запустить редактор STI</source>
        <translation>Run STI editor</translation>
    </message>
    <message>
        <source>З&amp;апустить редактор EDT</source>
        <translation>R&amp;un EDT editor</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Правка</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;Извлечь файл(ы)</source>
        <translation>E&amp;xtract file(s)</translation>
    </message>
    <message>
        <source>&amp;Добавить файл</source>
        <translation>&amp;Add file</translation>
    </message>
    <message>
        <source>&amp;Удалить файл</source>
        <translation>&amp;Delete file</translation>
    </message>
    <message>
        <source>&amp;Настройка</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;О программе</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>&amp;Мануал</source>
        <translation>&amp;Manual</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Неверное расширение. Выберите дрyгой файл.</source>
        <translation>Wrong extension. Choose another file.</translation>
    </message>
    <message>
        <source>Архив %1 повреждён: в его заголовке указано больше файлов, чем удалось прочитать. Показаны имена, которые удалось прочитать; изменить такой архив нельзя.</source>
        <translation>The archive %1 is damaged: its header gives more files than could be read. The names that could be read are shown; such an archive cannot be changed.</translation>
    </message>
    <message>
        <source>Архив повреждён</source>
        <translation>Damaged archive</translation>
    </message>
    <message>
        <source>Небезопасное имя в архиве: «%1» (%2). Папки для него не созданы.</source>
        <translation>Unsafe name in the archive: “%1” (%2). No folders were made for it.</translation>
    </message>
    <message>
        <source>Невозможно открыть архив %1. Файлы не извлечены.</source>
        <translation>Cannot open the archive %1. No files were extracted.</translation>
    </message>
    <message>
        <source>Небезопасное имя в архиве: «%1» (%2). Файл не извлечён.</source>
        <translation>Unsafe name in the archive: “%1” (%2). The file was not extracted.</translation>
    </message>
    <message>
        <source>Невозможно выделить память</source>
        <translation>Cannot allocate memory</translation>
    </message>
    <message>
        <source>Невозможно создать файл</source>
        <translation>Cannot create the file</translation>
    </message>
    <message>
        <source>Невозможно записать файл %1</source>
        <translation>Cannot write the file %1</translation>
    </message>
    <message>
        <source>Невозможно извлечь «%1» из архива %2: архив повреждён или изменён после открытия.</source>
        <translation>Cannot extract “%1” from the archive %2: the archive is damaged or was changed after it was opened.</translation>
    </message>
    <message>
        <source>Нельзя записать содержание поверх открытого архива %1.</source>
        <translation>The contents cannot be written over the open archive %1.</translation>
    </message>
    <message>
        <source>Ошибочка вышла!</source>
        <translation>Oops, an error!</translation>
    </message>
    <message>
        <source>Имя «%1» нельзя записать в архив: в кодовой странице архива (%2) нет символов «%3». Файл не добавлен.</source>
        <translation>The name “%1” cannot be written to the archive: the archive&apos;s code page (%2) has no characters “%3”. The file was not added.</translation>
    </message>
    <message>
        <source>Имя «%1» занимает %2 байт, а имя в архиве SLF может занимать не больше %3 байт: длиннее оно было бы прочитано из архива как другое имя. Файл не добавлен.</source>
        <translation>The name “%1” takes %2 bytes, but a name in an SLF archive can take at most %3 bytes: a longer one would be read back from the archive as another name. The file was not added.</translation>
    </message>
    <message>
        <source>Пока команда ждала ответа, в окне открыли другой архив или изменили архив %1. Команда остановлена, больше ничего не записано.</source>
        <translation>While the command waited for an answer, another archive was opened in the window or the archive %1 was changed. The command stopped; nothing more was written.</translation>
    </message>
    <message>
        <source>Файл с таким именем уже существует. Заменить?</source>
        <translation>A file of that name already exists. Replace it?</translation>
    </message>
    <message>
        <source>Файл существует</source>
        <translation>File exists</translation>
    </message>
    <message>
        <source>Ты действительно хочешь удалить файл  </source>
        <translation>Do you really want to delete the file  </translation>
    </message>
    <message>
        <source>Удаление</source>
        <translation>Deleting</translation>
    </message>
    <message>
        <source>Извините, но пока нельзя удалять несколькофайлов одновременно.</source>
        <translation>Sorry, several files cannot be deleted at once yet.</translation>
    </message>
    <message>
        <source>Ошибочка вышла</source>
        <translation>Oops, an error</translation>
    </message>
    <message>
        <source>А некуда выше то!</source>
        <translation>There is nowhere higher to go!</translation>
    </message>
    <message>
        <source>Куда уж ниже то?!</source>
        <translation>It cannot go any lower!</translation>
    </message>
    <message>
        <source>Не нашёл файла SLFManual.chm</source>
        <translation>Could not find the file SLFManual-en.chm</translation>
    </message>
    <message>
        <source>Ошибочка!</source>
        <translation>Oops!</translation>
    </message>
    <message>
        <source>Рядом с архивом %1 под именем его журнала лежит файл %2, но записал его не владелец архива (или его могут изменять другие). Этот файл не применён, архив показан как есть. Переместите файл в другое место, чтобы изменять архив.</source>
        <translation>Beside the archive %1, under its journal&apos;s name, lies the file %2, but it was not written by the archive&apos;s owner (or others may change it). The file was not applied; the archive is shown as it is. Move the file elsewhere to change the archive.</translation>
    </message>
    <message>
        <source>Чужой журнал</source>
        <translation>Foreign journal</translation>
    </message>
    <message>
        <source>&amp;Заменить файл…</source>
        <translation>&amp;Replace file…</translation>
    </message>
    <message>
        <source>Папка %1 — ссылка, которая может вести за пределы %2. Папки через неё не созданы.</source>
        <translation>The folder %1 is a link, which may lead outside %2. No folders were made through it.</translation>
    </message>
    <message>
        <source>Файл %1 — ссылка, которая может вести за пределы %2. Файл через неё не записан.</source>
        <translation>The file %1 is a link, which may lead outside %2. Nothing was written through it.</translation>
    </message>
</context>
</TS>
