/*
 * Holds the program's texts in four languages and fills them in. text() picks the catalogue for a
 * language code, finds the message by its key and replaces each {name} in it with the value the
 * caller passed under that name. Lookups are linear searches over the fixed array and each
 * catalogue's list, and nothing changes after static initialisation, so calls need no order and
 * any thread may make them. A missing key or a placeholder without a value throws
 * std::out_of_range rather than returning a text with a gap.
 */
#include "i18n.h"

#include <algorithm>
#include <stdexcept>

namespace library_cleaner {

// Four catalogues, found by the exact codes "de", "en", "nl" and "bg", each a list of key and text
// pairs. Since text() takes every "{" with a "}" after it as a placeholder and knows no escape, no
// text can hold a literal brace pair. Placeholders are found by name, not position, so a language
// may order them its own way: set_time puts {year} first in "en" and {day} first in "de". Where
// one catalogue held a key twice, the first entry would win. The language_option texts list these
// same four codes.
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
         {"skipped", "{file} übersprungen: {reason}"},
         {"skip_not_file", "keine reguläre Datei"},
         {"skip_unreadable", "nicht lesbar"},
         {"skip_foreign", "nicht von diesem Programm geschrieben"},
         {"skip_changed", "seit dem Schreiben verändert"},
         {"output_lost", "Die Ausgabe kann nicht geschrieben werden: {reason}"},
         // The command line's texts, and the sizes and deletion of backup sets.
         {"cancelled", "Abgebrochen; es wurde nichts geändert."},
         {"no_answer", "nein"},
         {"answer_again", "Bitte mit ja oder nein antworten."},
         {"try_help", "Mehr dazu: {command}"},
         {"needs_terminal",
          "{command} fragt nach, bevor es die Datenbank ändert, und die Standardeingabe ist kein "
          "Terminal; es wurde nichts geändert. Mit --yes läuft {command} ohne Nachfrage."},
         {"origin_needs_question",
          "Das Backup {stamp} stammt von {origin}, nicht von {database}; {command} ohne --yes "
          "aufrufen, um gefragt zu werden."},
         {"unknown_origin_needs_question",
          "In dem Backup {stamp} ist nicht vermerkt, von welcher Datenbank es stammt; {command} "
          "ohne --yes aufrufen, um gefragt zu werden."},
         {"stamp_form",
          "--set nimmt einen Stempel der Form YYYYmmdd-HHMMSS-ffffff, wie backups ihn zeigt, oder "
          "latest für das neueste Backup"},
         {"no_such_set", "Kein Backup {stamp} im Ordner {folder}"},
         {"needs_value", "{option} braucht einen Wert"},
         {"takes_no_value", "{option} nimmt keinen Wert"},
         {"given_twice", "{option} ist zweimal angegeben"},
         {"does_not_go_with", "{option} passt nicht zu {command}"},
         {"needs_set", "{command} braucht --set STAMP oder --set latest (backups zeigt sie)"},
         {"two_databases",
          "--sqlite und die --mysql-...-Optionen nennen zwei Datenbanken; bitte nur eine angeben"},
         {"no_database",
          "Keine Datenbank angegeben: --sqlite DATEI oder --mysql-host HOST --mysql-database NAME "
          "--mysql-user BENUTZER verwenden"},
         {"language_option", "--language nimmt de, en, nl oder bg, nicht \"{value}\""},
         {"unknown_option", "Unbekannte Option: {option}"},
         {"did_you_mean", "Meinten Sie {option}?"},
         {"unexpected_argument", "Unerwartetes Argument: {argument}"},
         {"unknown_command", "Unbekannter Befehl: {command}"},
         {"no_command",
          "Kein Befehl angegeben: scan, clean, backups, restore, delete-set oder help"},
         {"mysql_needs",
          "Eine MySQL-Verbindung braucht --mysql-host, --mysql-database und --mysql-user"},
         {"password_argument",
          "Das MySQL-Passwort wird nie als Argument angenommen, da jeder lokale Benutzer die "
          "Argumente eines Programms lesen kann; SONAVELT_MYSQL_PASSWORD setzen, "
          "--mysql-password-file verwenden oder es auf Nachfrage eingeben"},
         {"port_range", "--mysql-port nimmt eine ganze Zahl von 1 bis 65535"},
         {"undo_hint", "Backup {stamp}; zurückholen mit:\n  {command}"},
         {"size", "Größe"},
         {"size_units", "B kB MB GB TB"},
         {"decimal_mark", ","},
         {"delete_set", "Löschen\u2026"},
         {"delete_title", "Backup löschen"},
         {"delete_confirm",
          "Das Backup der Bereinigung vom {date} ({size}) wird gelöscht; seine Einträge lassen "
          "sich danach nicht mehr wiederherstellen.\n\nLöschen?"},
         {"deleted_set", "Backup {stamp} gelöscht: {files} Dateien, {size}."},
         {"not_own_set",
          "Das Backup {stamp} stammt von {origin}, nicht von {database}; zum Löschen die "
          "Verbindung zu jener Datenbank angeben."},
         {"not_named_set",
          "In dem Backup {stamp} ist nicht vermerkt, von welcher Datenbank es stammt; es wird "
          "nicht über {database} gelöscht."},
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
         {"skipped", "Skipped {file}: {reason}"},
         {"skip_not_file", "not a regular file"},
         {"skip_unreadable", "cannot be read"},
         {"skip_foreign", "not written by this program"},
         {"skip_changed", "changed since it was written"},
         {"output_lost", "Cannot write the output: {reason}"},
         // The command line's texts, and the sizes and deletion of backup sets.
         {"cancelled", "Cancelled; nothing was changed."},
         {"no_answer", "no"},
         {"answer_again", "Please answer yes or no."},
         {"try_help", "Try '{command}' for more."},
         {"needs_terminal",
          "{command} asks before it changes the database, and standard input is not a terminal; "
          "nothing was changed. Add --yes to {command} without asking."},
         {"origin_needs_question",
          "The backup set {stamp} was made from {origin}, not from {database}; run {command} "
          "without --yes to be asked"},
         {"unknown_origin_needs_question",
          "The backup set {stamp} does not say which database it was made from; run {command} "
          "without --yes to be asked"},
         {"stamp_form",
          "--set takes a stamp of the form YYYYmmdd-HHMMSS-ffffff, as backups lists them, or "
          "latest for the newest set"},
         {"no_such_set", "No backup set {stamp} in {folder}"},
         {"needs_value", "{option} needs a value"},
         {"takes_no_value", "{option} takes no value"},
         {"given_twice", "{option} is given twice"},
         {"does_not_go_with", "{option} does not go with {command}"},
         {"needs_set", "{command} needs --set STAMP or --set latest (backups lists them)"},
         {"two_databases", "--sqlite and the --mysql-... options name two databases; give one"},
         {"no_database",
          "No database given: use --sqlite FILE or --mysql-host HOST --mysql-database NAME "
          "--mysql-user USER"},
         {"language_option", "--language takes de, en, nl or bg, not \"{value}\""},
         {"unknown_option", "Unknown option: {option}"},
         {"did_you_mean", "Did you mean {option}?"},
         {"unexpected_argument", "Unexpected argument: {argument}"},
         {"unknown_command", "Unknown command: {command}"},
         {"no_command", "No command given: scan, clean, backups, restore, delete-set or help"},
         {"mysql_needs",
          "A MySQL connection needs --mysql-host, --mysql-database and --mysql-user"},
         {"password_argument",
          "The MySQL password is never taken from an argument, since every local user can read a "
          "program's arguments; set SONAVELT_MYSQL_PASSWORD, use --mysql-password-file or type it "
          "when asked"},
         {"port_range", "--mysql-port takes a whole number from 1 to 65535"},
         {"undo_hint", "Backup set {stamp}; to put it back:\n  {command}"},
         {"size", "Size"},
         {"size_units", "B kB MB GB TB"},
         {"decimal_mark", "."},
         {"delete_set", "Delete\u2026"},
         {"delete_title", "Delete backup set"},
         {"delete_confirm",
          "The backup set of the cleanup of {date} ({size}) will be deleted; its entries can then "
          "no longer be put back.\n\nDelete it?"},
         {"deleted_set", "Deleted the backup set {stamp}: {files} files, {size}."},
         {"not_own_set",
          "The backup set {stamp} was made from {origin}, not from {database}; name that database "
          "to delete it."},
         {"not_named_set",
          "The backup set {stamp} does not say which database it was made from; it is not deleted "
          "through {database}."},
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
         {"skipped", "{file} overgeslagen: {reason}"},
         {"skip_not_file", "geen gewoon bestand"},
         {"skip_unreadable", "niet leesbaar"},
         {"skip_foreign", "niet door dit programma geschreven"},
         {"skip_changed", "gewijzigd sinds het werd geschreven"},
         {"output_lost", "De uitvoer kan niet worden geschreven: {reason}"},
         // The command line's texts, and the sizes and deletion of backup sets.
         {"cancelled", "Geannuleerd; er is niets gewijzigd."},
         {"no_answer", "nee"},
         {"answer_again", "Antwoord met ja of nee."},
         {"try_help", "Meer hierover: {command}"},
         {"needs_terminal",
          "{command} vraagt om bevestiging voordat het de database wijzigt, en de standaardinvoer "
          "is geen terminal; er is niets gewijzigd. Met --yes werkt {command} zonder te vragen."},
         {"origin_needs_question",
          "De back-up {stamp} is gemaakt van {origin}, niet van {database}; start {command} zonder "
          "--yes om het gevraagd te worden."},
         {"unknown_origin_needs_question",
          "Bij de back-up {stamp} staat niet van welke database hij is; start {command} zonder "
          "--yes om het gevraagd te worden."},
         {"stamp_form",
          "--set verwacht een stempel van de vorm YYYYmmdd-HHMMSS-ffffff, zoals backups ze toont, "
          "of latest voor de nieuwste back-up"},
         {"no_such_set", "Geen back-up {stamp} in {folder}"},
         {"needs_value", "{option} verwacht een waarde"},
         {"takes_no_value", "{option} neemt geen waarde"},
         {"given_twice", "{option} is twee keer opgegeven"},
         {"does_not_go_with", "{option} hoort niet bij {command}"},
         {"needs_set", "{command} verwacht --set STAMP of --set latest (backups toont ze)"},
         {"two_databases",
          "--sqlite en de --mysql-...-opties noemen twee databases; geef er één op"},
         {"no_database",
          "Geen database opgegeven: gebruik --sqlite BESTAND of --mysql-host HOST --mysql-database "
          "NAAM --mysql-user GEBRUIKER"},
         {"language_option", "--language verwacht de, en, nl of bg, niet \"{value}\""},
         {"unknown_option", "Onbekende optie: {option}"},
         {"did_you_mean", "Bedoelde u {option}?"},
         {"unexpected_argument", "Onverwacht argument: {argument}"},
         {"unknown_command", "Onbekende opdracht: {command}"},
         {"no_command",
          "Geen opdracht opgegeven: scan, clean, backups, restore, delete-set of help"},
         {"mysql_needs",
          "Een MySQL-verbinding verwacht --mysql-host, --mysql-database en --mysql-user"},
         {"password_argument",
          "Het MySQL-wachtwoord wordt nooit als argument aangenomen, omdat elke lokale gebruiker "
          "de argumenten van een programma kan lezen; zet SONAVELT_MYSQL_PASSWORD, gebruik "
          "--mysql-password-file of typ het wanneer erom gevraagd wordt"},
         {"port_range", "--mysql-port verwacht een geheel getal van 1 tot en met 65535"},
         {"undo_hint", "Back-up {stamp}; terugzetten met:\n  {command}"},
         {"size", "Grootte"},
         {"size_units", "B kB MB GB TB"},
         {"decimal_mark", ","},
         {"delete_set", "Verwijderen\u2026"},
         {"delete_title", "Back-up verwijderen"},
         {"delete_confirm",
          "De back-up van de opschoning van {date} ({size}) wordt verwijderd; de items erin kunnen "
          "daarna niet meer worden teruggezet.\n\nVerwijderen?"},
         {"deleted_set", "Back-up {stamp} verwijderd: {files} bestanden, {size}."},
         {"not_own_set",
          "De back-up {stamp} is gemaakt van {origin}, niet van {database}; noem die database om "
          "hem te verwijderen."},
         {"not_named_set",
          "Bij de back-up {stamp} staat niet van welke database hij is; hij wordt niet via "
          "{database} verwijderd."},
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
         {"skipped", "Пропуснат файл {file}: {reason}"},
         {"skip_not_file", "не е обикновен файл"},
         {"skip_unreadable", "не може да бъде прочетен"},
         {"skip_foreign", "не е записан от тази програма"},
         {"skip_changed", "променен след записването си"},
         {"output_lost", "Изходът не може да бъде записан: {reason}"},
         // The command line's texts, and the sizes and deletion of backup sets.
         {"cancelled", "Отказано; нищо не е променено."},
         {"no_answer", "не"},
         {"answer_again", "Моля, отговорете с да или не."},
         {"try_help", "Повече: {command}"},
         {"needs_terminal",
          "{command} пита, преди да промени базата данни, а стандартният вход не е терминал; нищо "
          "не е променено. С --yes {command} работи, без да пита."},
         {"origin_needs_question",
          "Архивът {stamp} е направен от {origin}, а не от {database}; стартирайте {command} без "
          "--yes, за да бъдете попитани."},
         {"unknown_origin_needs_question",
          "В архива {stamp} не е отбелязано от коя база данни е направен; стартирайте {command} "
          "без --yes, за да бъдете попитани."},
         {"stamp_form",
          "--set приема отметка от вида YYYYmmdd-HHMMSS-ffffff, както я показва backups, или "
          "latest за най-новия архив"},
         {"no_such_set", "Няма архив {stamp} в {folder}"},
         {"needs_value", "{option} изисква стойност"},
         {"takes_no_value", "{option} не приема стойност"},
         {"given_twice", "{option} е зададена два пъти"},
         {"does_not_go_with", "{option} не се използва с {command}"},
         {"needs_set", "{command} изисква --set STAMP или --set latest (backups ги показва)"},
         {"two_databases", "--sqlite и опциите --mysql-... назовават две бази данни; задайте една"},
         {"no_database",
          "Не е зададена база данни: използвайте --sqlite ФАЙЛ или --mysql-host ХОСТ "
          "--mysql-database ИМЕ --mysql-user ПОТРЕБИТЕЛ"},
         {"language_option", "--language приема de, en, nl или bg, а не \"{value}\""},
         {"unknown_option", "Непозната опция: {option}"},
         {"did_you_mean", "Имахте предвид {option}?"},
         {"unexpected_argument", "Неочакван аргумент: {argument}"},
         {"unknown_command", "Непозната команда: {command}"},
         {"no_command",
          "Не е зададена команда: scan, clean, backups, restore, delete-set или help"},
         {"mysql_needs", "Връзката с MySQL изисква --mysql-host, --mysql-database и --mysql-user"},
         {"password_argument",
          "Паролата за MySQL никога не се приема като аргумент, защото всеки локален потребител "
          "може да чете аргументите на програма; задайте SONAVELT_MYSQL_PASSWORD, използвайте "
          "--mysql-password-file или я въведете, когато бъде поискана"},
         {"port_range", "--mysql-port приема цяло число от 1 до 65535"},
         {"undo_hint", "Архив {stamp}; връщане с:\n  {command}"},
         {"size", "Размер"},
         {"size_units", "Б кБ МБ ГБ ТБ"},
         {"decimal_mark", ","},
         {"delete_set", "Изтриване\u2026"},
         {"delete_title", "Изтриване на архив"},
         {"delete_confirm",
          "Архивът от почистването на {date} ({size}) ще бъде изтрит; записите в него вече няма да "
          "могат да бъдат върнати.\n\nДа се изтрие ли?"},
         {"deleted_set", "Архивът {stamp} е изтрит: {files} файла, {size}."},
         {"not_own_set",
          "Архивът {stamp} е направен от {origin}, а не от {database}; за да го изтриете, задайте "
          "онази база данни."},
         {"not_named_set",
          "В архива {stamp} не е отбелязано от коя база данни е направен; той не се изтрива чрез "
          "{database}."},
     }}},
}};

namespace {

// Returns a reference into the static STRINGS, valid for the whole run. The match is exact and
// case-sensitive: "fr", "EN" and "en-GB" all fall back to the "en" catalogue.
const Catalogue& catalogue(std::string_view language) {
    auto found = std::ranges::find(STRINGS, language, &Catalogue::language);
    if (found == STRINGS.end()) found = std::ranges::find(STRINGS, "en", &Catalogue::language);
    return *found;
}

// Returns a view into the static catalogue text, which text() keeps slicing after this returns.
// There is no fallback to another language for a key: a key asked for must be in every catalogue
// it may be asked of, or the call throws std::out_of_range naming the key.
std::string_view format_text(const Catalogue& catalogue, std::string_view key) {
    auto found = std::ranges::find(catalogue.messages, key, &Message::key);
    if (found == catalogue.messages.end()) {
        throw std::out_of_range("Unknown message key: " + std::string(key));
    }
    return found->text;
}

// Finds the caller's value for one placeholder name; where two values share a name the first wins,
// and a name with no value throws std::out_of_range naming it. The reference is appended to the
// result at once, while the caller's list still exists.
const std::string& value_of(std::string_view name, std::initializer_list<NamedValue> values) {
    auto found = std::ranges::find(values, name, &NamedValue::name);
    if (found == values.end()) {
        throw std::out_of_range("No value for placeholder: " + std::string(name));
    }
    return found->text();
}

}  // namespace

// Builds the message piece by piece. For "Skipped {file}: {reason}" the first pass finds "{" at 8
// and "}" at 13, appends "Skipped " and the file value, and drops the first 14 characters; the
// second pass, on ": {reason}", finds 2 and 9, appends ": " and the reason, and leaves an empty
// rest. Values passed but never named in the format are never looked at. A caller must pass every
// name that the chosen language's version of the message uses, or the call throws for that
// language alone.
std::string text(std::string_view language, std::string_view key,
                 std::initializer_list<NamedValue> values) {
    std::string_view format = format_text(catalogue(language), key);
    std::string result;
    for (;;) {
        std::size_t open = format.find('{');
        // The search for "}" starts at the "{", so a "}" before any "{" stays as plain text: in
        // "a}b{c}" the name is "c". With no "{" left, the search starts at npos and also gives
        // npos.
        std::size_t close = format.find('}', open);
        // A "{" with no "}" after it ends the loop, and it is copied with the rest as plain text.
        if (open == std::string_view::npos || close == std::string_view::npos) break;
        result += format.substr(0, open);
        // The name is everything strictly between the braces, so "{a{b}" asks for a value named
        // "a{b". A value is appended to the result and never scanned again, so braces in a file
        // name or other value appear as they are.
        result += value_of(format.substr(open + 1, close - open - 1), values);
        // Drops the text up to and including the "}", so each pass shortens the format and the
        // loop ends.
        format.remove_prefix(close + 1);
    }
    // The text after the last placeholder, or the whole format when it has none.
    result += format;
    return result;
}

}  // namespace library_cleaner
