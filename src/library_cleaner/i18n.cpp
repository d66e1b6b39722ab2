#include "i18n.h"

#include <algorithm>
#include <stdexcept>

namespace library_cleaner {

const std::array<Catalogue, 4> STRINGS = {{
    {"de",
     {{
         {"title", "Sonavelt Library Cleaner v1.0.0"},
         {"database", "Datenbank"},
         {"sqlite_file", "SQLite-Datei"},
         {"browse", "Durchsuchen"},
         {"scan", "Bibliotheken scannen"},
         {"clean", "Verwaiste Einträge bereinigen"},
         {"confirm_title", "Bereinigung bestätigen"},
         {"confirm",
          "{orphans} verwaiste Einträge werden aus den Bibliotheken gelöscht.\n\n"
          "Tracks und Musikdateien bleiben unverändert. Fortfahren?"},
         {"cleaned", "{deleted} Einträge bereinigt. Backup: {backup}"},
         {"nothing", "Keine verwaisten Einträge vorhanden."},
         {"library", "Bibliothek"},
         {"entries", "Einträge"},
         {"orphans", "Verwaist"},
         {"ready", "Bereit \u2013 Scan-Modus, es wird nichts gelöscht."},
         {"scanning", "Bibliotheken werden geprüft \u2026"},
         {"error", "Fehler"},
         {"finished", "{libraries} Bibliotheken, {tracks} Tracks, {orphans} verwaiste Einträge"},
         {"restore", "Wiederherstellen\u2026"},
         {"restore_title", "Backup wiederherstellen"},
         {"restore_button", "Wiederherstellen"},
         {"other_set", "Anderes Backup\u2026"},
         {"restore_list", "Backups von {database} in {folder}:"},
         {"cleaned_at", "Bereinigt am"},
         {"libraries", "Bibliotheken"},
         {"unfinished", "{entries} (Bereinigung nicht abgeschlossen)"},
         {"set_time", "{day}.{month}.{year} {hour}:{minute}:{second}"},
         {"set_files", "Wiederherstellungsdatei"},
         {"all_files", "Alle Dateien"},
         {"no_sets", "Im Ordner {folder} liegt kein Backup dieser Datenbank."},
         {"foreign_sets",
          "Dort liegen {sets} Backups anderer Datenbanken oder unbekannter Herkunft. Eines davon "
          "auswählen?"},
         {"other_origin",
          "Dieses Backup stammt von {origin}, nicht von {database}.\n\nSeine Einträge trotzdem in "
          "{database} wiederherstellen?"},
         {"unknown_origin",
          "In diesem Backup ist nicht vermerkt, von welcher Datenbank es stammt; es kann von einer "
          "anderen als {database} sein.\n\nSeine Einträge trotzdem in {database} "
          "wiederherstellen?"},
         {"restore_confirm",
          "{entries} Einträge der Bereinigung vom {date} werden in {database} "
          "wiederhergestellt.\n\nVorhandene Einträge bleiben unverändert. Fortfahren?"},
         {"restored",
          "{restored} Einträge wiederhergestellt. {kept} waren schon vorhanden und bleiben "
          "unverändert."},
         {"restored_nothing",
          "Nichts wiederhergestellt: Alle {kept} Einträge dieses Backups sind schon vorhanden."},
         {"yes_answer", "ja"},
         {"yes_no", "[j/N]"},
         {"password", "MySQL-Passwort für {user}@{host}: "},
         {"skipped", "{file} übersprungen: {reason}"},
         {"skip_not_file", "keine reguläre Datei"},
         {"skip_unreadable", "nicht lesbar"},
         {"skip_foreign", "nicht von diesem Programm geschrieben"},
         {"skip_changed", "seit dem Schreiben verändert"},
         {"output_lost", "Die Ausgabe kann nicht geschrieben werden: {reason}"},
     }}},
    {"en",
     {{
         {"title", "Sonavelt Library Cleaner v1.0.0"},
         {"database", "Database"},
         {"sqlite_file", "SQLite file"},
         {"browse", "Browse"},
         {"scan", "Scan libraries"},
         {"clean", "Clean orphaned entries"},
         {"confirm_title", "Confirm cleanup"},
         {"confirm",
          "{orphans} orphaned entries will be removed from the libraries.\n\n"
          "Tracks and music files remain unchanged. Continue?"},
         {"cleaned", "Cleaned {deleted} entries. Backup: {backup}"},
         {"nothing", "No orphaned entries found."},
         {"library", "Library"},
         {"entries", "Entries"},
         {"orphans", "Orphaned"},
         {"ready", "Ready \u2013 scan mode, nothing will be deleted."},
         {"scanning", "Scanning libraries \u2026"},
         {"error", "Error"},
         {"finished", "{libraries} libraries, {tracks} tracks, {orphans} orphaned entries"},
         {"restore", "Restore\u2026"},
         {"restore_title", "Restore a backup set"},
         {"restore_button", "Restore"},
         {"other_set", "Other backup set\u2026"},
         {"restore_list", "Backup sets of {database} in {folder}:"},
         {"cleaned_at", "Cleaned on"},
         {"libraries", "Libraries"},
         {"unfinished", "{entries} (cleanup did not finish)"},
         {"set_time", "{year}-{month}-{day} {hour}:{minute}:{second}"},
         {"set_files", "Restore file"},
         {"all_files", "All files"},
         {"no_sets", "The folder {folder} holds no backup set of this database."},
         {"foreign_sets",
          "It holds {sets} backup sets of other databases or of unknown origin. Choose one of "
          "them?"},
         {"other_origin",
          "This backup set was made from {origin}, not from {database}.\n\nPut its entries back "
          "into {database} all the same?"},
         {"unknown_origin",
          "This backup set does not say which database it was made from; it may be of another one "
          "than {database}.\n\nPut its entries back into {database} all the same?"},
         {"restore_confirm",
          "{entries} entries of the cleanup of {date} will be put back into {database}.\n\nEntries "
          "that exist stay as they are. Continue?"},
         {"restored",
          "Put back {restored} entries. {kept} were there already and were left alone."},
         {"restored_nothing",
          "Nothing put back: all {kept} entries of this backup set are there already."},
         {"yes_answer", "yes"},
         {"yes_no", "[y/N]"},
         {"password", "MySQL password for {user}@{host}: "},
         {"skipped", "Skipped {file}: {reason}"},
         {"skip_not_file", "not a regular file"},
         {"skip_unreadable", "cannot be read"},
         {"skip_foreign", "not written by this program"},
         {"skip_changed", "changed since it was written"},
         {"output_lost", "Cannot write the output: {reason}"},
     }}},
    {"nl",
     {{
         {"title", "Sonavelt Library Cleaner v1.0.0"},
         {"database", "Database"},
         {"sqlite_file", "SQLite-bestand"},
         {"browse", "Bladeren"},
         {"scan", "Bibliotheken scannen"},
         {"clean", "Verweesde items opschonen"},
         {"confirm_title", "Opschonen bevestigen"},
         {"confirm",
          "{orphans} verweesde items worden uit de bibliotheken verwijderd.\n\n"
          "Tracks en muziekbestanden blijven ongewijzigd. Doorgaan?"},
         {"cleaned", "{deleted} items opgeschoond. Back-up: {backup}"},
         {"nothing", "Geen verweesde items gevonden."},
         {"library", "Bibliotheek"},
         {"entries", "Items"},
         {"orphans", "Verweesd"},
         {"ready", "Gereed \u2013 scanmodus, er wordt niets verwijderd."},
         {"scanning", "Bibliotheken worden gecontroleerd \u2026"},
         {"error", "Fout"},
         {"finished", "{libraries} bibliotheken, {tracks} tracks, {orphans} verweesde items"},
         {"restore", "Herstellen\u2026"},
         {"restore_title", "Back-up terugzetten"},
         {"restore_button", "Herstellen"},
         {"other_set", "Andere back-up\u2026"},
         {"restore_list", "Back-ups van {database} in {folder}:"},
         {"cleaned_at", "Opgeschoond op"},
         {"libraries", "Bibliotheken"},
         {"unfinished", "{entries} (opschoning niet voltooid)"},
         {"set_time", "{day}-{month}-{year} {hour}:{minute}:{second}"},
         {"set_files", "Herstelbestand"},
         {"all_files", "Alle bestanden"},
         {"no_sets", "In de map {folder} staat geen back-up van deze database."},
         {"foreign_sets",
          "Er staan wel {sets} back-ups van andere databases of van onbekende herkomst in. Een "
          "daarvan kiezen?"},
         {"other_origin",
          "Deze back-up is gemaakt van {origin}, niet van {database}.\n\nDe items toch terugzetten "
          "in {database}?"},
         {"unknown_origin",
          "Bij deze back-up staat niet van welke database hij is; het kan een andere zijn dan "
          "{database}.\n\nDe items toch terugzetten in {database}?"},
         {"restore_confirm",
          "{entries} items van de opschoning van {date} worden teruggezet in {database}.\n\nItems "
          "die er al zijn, blijven zoals ze zijn. Doorgaan?"},
         {"restored", "{restored} items teruggezet. {kept} waren er al en zijn ongemoeid gelaten."},
         {"restored_nothing", "Niets teruggezet: alle {kept} items van deze back-up zijn er al."},
         {"yes_answer", "ja"},
         {"yes_no", "[j/N]"},
         {"password", "MySQL-wachtwoord voor {user}@{host}: "},
         {"skipped", "{file} overgeslagen: {reason}"},
         {"skip_not_file", "geen gewoon bestand"},
         {"skip_unreadable", "niet leesbaar"},
         {"skip_foreign", "niet door dit programma geschreven"},
         {"skip_changed", "gewijzigd sinds het werd geschreven"},
         {"output_lost", "De uitvoer kan niet worden geschreven: {reason}"},
     }}},
    {"bg",
     {{
         {"title", "Sonavelt Library Cleaner v1.0.0"},
         {"database", "База данни"},
         {"sqlite_file", "SQLite файл"},
         {"browse", "Избор"},
         {"scan", "Сканиране на библиотеките"},
         {"clean", "Почистване на осиротелите записи"},
         {"confirm_title", "Потвърждение"},
         {"confirm",
          "{orphans} осиротели записа ще бъдат изтрити от библиотеките.\n\n"
          "Песните и музикалните файлове остават непроменени. Продължаване?"},
         {"cleaned", "Почистени записи: {deleted}. Архив: {backup}"},
         {"nothing", "Няма осиротели записи."},
         {"library", "Библиотека"},
         {"entries", "Записи"},
         {"orphans", "Осиротели"},
         {"ready", "Готово \u2013 режим на сканиране, нищо няма да бъде изтрито."},
         {"scanning", "Проверка на библиотеките \u2026"},
         {"error", "Грешка"},
         {"finished", "{libraries} библиотеки, {tracks} песни, {orphans} осиротели записа"},
         {"restore", "Възстановяване\u2026"},
         {"restore_title", "Възстановяване от архив"},
         {"restore_button", "Възстановяване"},
         {"other_set", "Друг архив\u2026"},
         {"restore_list", "Архиви на {database} в {folder}:"},
         {"cleaned_at", "Почистено на"},
         {"libraries", "Библиотеки"},
         {"unfinished", "{entries} (почистването не е завършено)"},
         {"set_time", "{day}.{month}.{year} {hour}:{minute}:{second}"},
         {"set_files", "Файл за възстановяване"},
         {"all_files", "Всички файлове"},
         {"no_sets", "В папката {folder} няма архив на тази база данни."},
         {"foreign_sets",
          "В нея има {sets} архива на други бази данни или с неизвестен произход. Да се избере ли "
          "един от тях?"},
         {"other_origin",
          "Този архив е направен от {origin}, а не от {database}.\n\nДа се върнат ли записите му "
          "все пак в {database}?"},
         {"unknown_origin",
          "В този архив не е отбелязано от коя база данни е направен; може да е от друга, а не от "
          "{database}.\n\nДа се върнат ли записите му все пак в {database}?"},
         {"restore_confirm",
          "{entries} записа от почистването на {date} ще бъдат върнати в "
          "{database}.\n\nСъществуващите записи остават непроменени. Продължаване?"},
         {"restored", "Върнати записи: {restored}. Вече налични и оставени непроменени: {kept}."},
         {"restored_nothing",
          "Нищо не е върнато: всичките {kept} записа от този архив вече са налични."},
         {"yes_answer", "да"},
         {"yes_no", "[д/Н]"},
         {"password", "Парола за MySQL за {user}@{host}: "},
         {"skipped", "Пропуснат файл {file}: {reason}"},
         {"skip_not_file", "не е обикновен файл"},
         {"skip_unreadable", "не може да бъде прочетен"},
         {"skip_foreign", "не е записан от тази програма"},
         {"skip_changed", "променен след записването си"},
         {"output_lost", "Изходът не може да бъде записан: {reason}"},
     }}},
}};

namespace {

const Catalogue& catalogue(std::string_view language) {
    auto found = std::ranges::find(STRINGS, language, &Catalogue::language);
    if (found == STRINGS.end()) found = std::ranges::find(STRINGS, "en", &Catalogue::language);
    return *found;
}

std::string_view format_text(const Catalogue& catalogue, std::string_view key) {
    auto found = std::ranges::find(catalogue.messages, key, &Message::key);
    if (found == catalogue.messages.end()) {
        throw std::out_of_range("Unknown message key: " + std::string(key));
    }
    return found->text;
}

const std::string& value_of(std::string_view name, std::initializer_list<NamedValue> values) {
    auto found = std::ranges::find(values, name, &NamedValue::name);
    if (found == values.end()) {
        throw std::out_of_range("No value for placeholder: " + std::string(name));
    }
    return found->text();
}

}  // namespace

std::string text(std::string_view language, std::string_view key,
                 std::initializer_list<NamedValue> values) {
    std::string_view format = format_text(catalogue(language), key);
    std::string result;
    for (;;) {
        std::size_t open = format.find('{');
        std::size_t close = format.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos) break;
        result += format.substr(0, open);
        result += value_of(format.substr(open + 1, close - open - 1), values);
        format.remove_prefix(close + 1);
    }
    result += format;
    return result;
}

}  // namespace library_cleaner
