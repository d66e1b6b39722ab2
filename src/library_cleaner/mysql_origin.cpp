#include "mysql_database.h"

namespace library_cleaner {

DatabaseOrigin MySQLDatabase::origin() {
    // The server's own name and port, whatever name or address the host field gave it.
    const Row server = fetchall("SELECT @@hostname, @@port, DATABASE()").at(0);
    const std::string identity =
        value_text(server.at(0)) + ":" + value_text(server.at(1)) + "/" + value_text(server.at(2));
    // Shown inside sentences of every language, so in a form that needs no word of one.
    return {"mysql", identity, host_ + ":" + port_.str() + "/" + database_};
}

}  // namespace library_cleaner
