#include "mysql_database.h"

namespace library_cleaner {

DatabaseOrigin MySQLDatabase::origin() {
    // The server as it names itself, whatever name or address the host field gave it. Its name
    // and port alone are shared by servers made from one image or bound to two addresses of one
    // machine: its data folder tells those on one machine apart, and its own mark (MySQL's
    // server_uuid, or MariaDB's server_uid from the machine's network card and the port) those
    // on two machines.
    const Row server = fetchall("SELECT @@hostname, @@port, DATABASE(), @@datadir").at(0);
    std::string identity = value_text(server.at(0)) + ":" + value_text(server.at(1)) + "/" +
                           value_text(server.at(2)) + " datadir=" + value_text(server.at(3));
    for (const Row& mark :
         fetchall("SHOW GLOBAL VARIABLES WHERE Variable_name IN ('server_uuid', 'server_uid')")) {
        identity += " " + value_text(mark.at(0)) + "=" + value_text(mark.at(1));
    }
    // Shown inside sentences of every language, so in a form that needs no word of one.
    return {"mysql", identity, host_ + ":" + port_.str() + "/" + database_};
}

}  // namespace library_cleaner
