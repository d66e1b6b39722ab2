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
         {"yes_answer", "ja"},
         {"yes_no", "[j/N]"},
         {"password", "MySQL-Passwort für {user}@{host}: "},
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
         {"yes_answer", "yes"},
         {"yes_no", "[y/N]"},
         {"password", "MySQL password for {user}@{host}: "},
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
         {"yes_answer", "ja"},
         {"yes_no", "[j/N]"},
         {"password", "MySQL-wachtwoord voor {user}@{host}: "},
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
         {"yes_answer", "да"},
         {"yes_no", "[д/Н]"},
         {"password", "Парола за MySQL за {user}@{host}: "},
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
