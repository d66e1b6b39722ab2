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
         {"status_checking", "Verwaiste Einträge werden erneut geprüft \u2026"},
         {"status_backup", "Backup wird geschrieben \u2026"},
         {"status_removing", "{orphans} verwaiste Einträge werden entfernt \u2026"},
         {"status_saving", "Änderungen werden gespeichert \u2026"},
         {"status_restoring", "{entries} Einträge werden wiederhergestellt \u2026"},
         {"status_waiting",
          "Ein anderes Programm verwendet die Datenbank gerade; es wird gewartet \u2026"},
         {"failure_empty_path",
          "Es ist keine SQLite-Datei angegeben. Bitte den Pfad der Datenbankdatei der "
          "Sonavelt-Bibliothek angeben."},
         {"failure_missing_file",
          "Die Datei {file} gibt es nicht. Bitte Pfad und Dateinamen prüfen."},
         {"failure_missing_folder", "Den Ordner {folder} gibt es nicht. Bitte den Pfad prüfen."},
         {"failure_not_a_file",
          "{file} ist ein Ordner, keine Datei. Bitte den Pfad der Datenbankdatei darin angeben."},
         {"failure_cannot_open",
          "{file} lässt sich nicht öffnen. Bitte prüfen, ob Sie die Datei und ihren Ordner lesen "
          "dürfen."},
         {"failure_not_a_database",
          "{file} ist keine SQLite-Datenbank. Bitte die Datenbankdatei der Sonavelt-Bibliothek "
          "wählen."},
         {"failure_locked",
          "Ein anderes Programm hält {file} gesperrt. Bitte die Sonavelt-Anwendung oder das andere "
          "Programm schließen und es dann erneut versuchen."},
         {"failure_read_only_file",
          "{file} ist schreibgeschützt, darin lässt sich nichts ändern. Bitte das Schreiben in die "
          "Datei erlauben und es dann erneut versuchen."},
         {"failure_read_only_folder",
          "Der Ordner {folder} ist schreibgeschützt, SQLite muss aber neben der Datenbank eine "
          "Journaldatei anlegen. Bitte das Schreiben in den Ordner erlauben und es dann erneut "
          "versuchen."},
         {"failure_no_answer",
          "Der MySQL-Server {server} antwortet nicht. Bitte Host und Port prüfen und ob der Server "
          "läuft und von diesem Computer aus erreichbar ist."},
         {"failure_unknown_host",
          "Der Host von {server} ist nicht bekannt. Bitte den Hostnamen prüfen."},
         {"failure_access_denied",
          "Der MySQL-Server {server} hat die Anmeldung von {user} abgelehnt. Bitte Benutzer und "
          "Passwort prüfen und ob dieser Benutzer die Datenbank {database} verwenden darf."},
         {"failure_unknown_database",
          "Auf dem MySQL-Server {server} gibt es keine Datenbank {database}. Bitte den "
          "Datenbanknamen prüfen."},
         {"failure_tls",
          "Zum MySQL-Server {server} ließ sich keine verschlüsselte Verbindung (TLS) aufbauen. "
          "Bitte die TLS-Einstellungen des Servers mit seinem Administrator prüfen."},
         {"failure_no_client",
          "Für MySQL wird die MariaDB-Clientbibliothek (MariaDB Connector/C) gebraucht, sie wurde "
          "nicht gefunden. Bitte sie installieren (unter Debian oder Ubuntu: das Paket "
          "libmariadb3) oder dieses Programm neu installieren."},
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
         {"status_checking", "Checking the orphaned entries once more \u2026"},
         {"status_backup", "Writing the backup set \u2026"},
         {"status_removing", "Removing {orphans} orphaned entries \u2026"},
         {"status_saving", "Saving the changes \u2026"},
         {"status_restoring", "Putting {entries} entries back \u2026"},
         {"status_waiting",
          "Another program is using the database right now; waiting for it \u2026"},
         {"failure_empty_path",
          "No SQLite file is named. Give the path of the Sonavelt library's database file."},
         {"failure_missing_file", "There is no file {file}. Check the path and the file name."},
         {"failure_missing_folder", "There is no folder {folder}. Check the path."},
         {"failure_not_a_file",
          "{file} is a folder, not a file. Give the path of the database file in it."},
         {"failure_cannot_open",
          "{file} cannot be opened. Check that you may read the file and its folder."},
         {"failure_not_a_database",
          "{file} is not an SQLite database. Choose the database file of the Sonavelt library."},
         {"failure_locked",
          "Another program holds {file} locked. Close the Sonavelt application or the other "
          "program, then try again."},
         {"failure_read_only_file",
          "{file} is read-only, so nothing in it can be changed. Allow writing to the file, then "
          "try again."},
         {"failure_read_only_folder",
          "The folder {folder} is read-only, and SQLite must write a journal file beside the "
          "database. Allow writing to the folder, then try again."},
         {"failure_no_answer",
          "The MySQL server {server} does not answer. Check host and port, and that the server is "
          "running and can be reached from this computer."},
         {"failure_unknown_host", "The host of {server} is not known. Check the host name."},
         {"failure_access_denied",
          "The MySQL server {server} refused the login of {user}. Check user and password, and "
          "that this user may use the database {database}."},
         {"failure_unknown_database",
          "The MySQL server {server} has no database {database}. Check the database name."},
         {"failure_tls",
          "No encrypted connection (TLS) to the MySQL server {server} could be set up. Check the "
          "server's TLS settings with its administrator."},
         {"failure_no_client",
          "MySQL needs the MariaDB client library (MariaDB Connector/C), which was not found. "
          "Install it (on Debian or Ubuntu: the package libmariadb3), or install this program "
          "again."},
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
         {"status_checking", "Verweesde items worden opnieuw gecontroleerd \u2026"},
         {"status_backup", "Back-up wordt geschreven \u2026"},
         {"status_removing", "{orphans} verweesde items worden verwijderd \u2026"},
         {"status_saving", "Wijzigingen worden opgeslagen \u2026"},
         {"status_restoring", "{entries} items worden teruggezet \u2026"},
         {"status_waiting",
          "Een ander programma gebruikt de database op dit moment; even wachten \u2026"},
         {"failure_empty_path",
          "Er is geen SQLite-bestand opgegeven. Geef het pad van het databasebestand van de "
          "Sonavelt-bibliotheek op."},
         {"failure_missing_file",
          "Het bestand {file} bestaat niet. Controleer het pad en de bestandsnaam."},
         {"failure_missing_folder", "De map {folder} bestaat niet. Controleer het pad."},
         {"failure_not_a_file",
          "{file} is een map, geen bestand. Geef het pad van het databasebestand daarin op."},
         {"failure_cannot_open",
          "{file} kan niet worden geopend. Controleer of u het bestand en de map ervan mag lezen."},
         {"failure_not_a_database",
          "{file} is geen SQLite-database. Kies het databasebestand van de Sonavelt-bibliotheek."},
         {"failure_locked",
          "Een ander programma houdt {file} vergrendeld. Sluit de Sonavelt-toepassing of het "
          "andere programma en probeer het opnieuw."},
         {"failure_read_only_file",
          "{file} is alleen-lezen, er kan niets in worden gewijzigd. Sta schrijven naar het "
          "bestand toe en probeer het opnieuw."},
         {"failure_read_only_folder",
          "De map {folder} is alleen-lezen, maar SQLite moet naast de database een journaalbestand "
          "schrijven. Sta schrijven in de map toe en probeer het opnieuw."},
         {"failure_no_answer",
          "De MySQL-server {server} antwoordt niet. Controleer host en poort, en of de server "
          "draait en vanaf deze computer bereikbaar is."},
         {"failure_unknown_host", "De host van {server} is onbekend. Controleer de hostnaam."},
         {"failure_access_denied",
          "De MySQL-server {server} heeft de aanmelding van {user} geweigerd. Controleer gebruiker "
          "en wachtwoord, en of deze gebruiker de database {database} mag gebruiken."},
         {"failure_unknown_database",
          "Op de MySQL-server {server} bestaat geen database {database}. Controleer de "
          "databasenaam."},
         {"failure_tls",
          "Er kon geen versleutelde verbinding (TLS) met de MySQL-server {server} worden opgezet. "
          "Controleer de TLS-instellingen van de server met de beheerder."},
         {"failure_no_client",
          "Voor MySQL is de MariaDB-clientbibliotheek (MariaDB Connector/C) nodig, die niet is "
          "gevonden. Installeer die (op Debian of Ubuntu: het pakket libmariadb3) of installeer "
          "dit programma opnieuw."},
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
         {"status_checking", "Повторна проверка на осиротелите записи \u2026"},
         {"status_backup", "Записване на архива \u2026"},
         {"status_removing", "Изтриване на {orphans} осиротели записа \u2026"},
         {"status_saving", "Запазване на промените \u2026"},
         {"status_restoring", "Връщане на {entries} записа \u2026"},
         {"status_waiting", "Друга програма използва базата данни в момента; изчакване \u2026"},
         {"failure_empty_path",
          "Не е посочен SQLite файл. Посочете пътя до файла на базата данни на библиотеката на "
          "Sonavelt."},
         {"failure_missing_file", "Файлът {file} не съществува. Проверете пътя и името на файла."},
         {"failure_missing_folder", "Папката {folder} не съществува. Проверете пътя."},
         {"failure_not_a_file",
          "{file} е папка, а не файл. Посочете пътя до файла на базата данни в нея."},
         {"failure_cannot_open",
          "{file} не може да бъде отворен. Проверете дали имате право да четете файла и папката "
          "му."},
         {"failure_not_a_database",
          "{file} не е SQLite база данни. Изберете файла на базата данни на библиотеката на "
          "Sonavelt."},
         {"failure_locked",
          "Друга програма държи {file} заключен. Затворете приложението Sonavelt или другата "
          "програма и опитайте отново."},
         {"failure_read_only_file",
          "{file} е само за четене и в него нищо не може да бъде променено. Разрешете записа във "
          "файла и опитайте отново."},
         {"failure_read_only_folder",
          "Папката {folder} е само за четене, а SQLite трябва да запише журнален файл до базата "
          "данни. Разрешете записа в папката и опитайте отново."},
         {"failure_no_answer",
          "MySQL сървърът {server} не отговаря. Проверете хоста и порта и дали сървърът работи и е "
          "достъпен от този компютър."},
         {"failure_unknown_host", "Хостът на {server} не е известен. Проверете името на хоста."},
         {"failure_access_denied",
          "MySQL сървърът {server} отказа влизането на {user}. Проверете потребителя и паролата и "
          "дали този потребител има достъп до базата данни {database}."},
         {"failure_unknown_database",
          "На MySQL сървъра {server} няма база данни {database}. Проверете името на базата данни."},
         {"failure_tls",
          "Не можа да бъде установена шифрована връзка (TLS) с MySQL сървъра {server}. Проверете "
          "настройките за TLS на сървъра с неговия администратор."},
         {"failure_no_client",
          "За MySQL е нужна клиентската библиотека на MariaDB (MariaDB Connector/C), която не е "
          "намерена. Инсталирайте я (в Debian или Ubuntu: пакета libmariadb3) или инсталирайте "
          "тази програма отново."},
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
