/*
 * Formats the backup sets for the backups command, as an aligned text table or as a JSON array.
 * Both read a set's stamp through parts_of, which cuts it at fixed offsets; the table shows the
 * time in the catalogue's set_time form, the JSON as created_at. The table is built in two passes:
 * first every cell's display width, then the padding.
 */
#include "cli/backup_list.h"

#include <algorithm>
#include <array>

#include "cli/console.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/json_text.h"
#include "library_cleaner/size_text.h"

namespace library_cleaner::cli {

namespace {

// The parts of "YYYYmmdd-HHMMSS-ffffff".
struct StampParts {
    std::string_view year, month, day, hour, minute, second, micro;
};

// The offsets follow the fixed layout and skip the dashes at 8 and 15.
StampParts parts_of(std::string_view stamp) {
    return {stamp.substr(0, 4),  stamp.substr(4, 2),  stamp.substr(6, 2), stamp.substr(9, 2),
            stamp.substr(11, 2), stamp.substr(13, 2), stamp.substr(16, 6)};
}

// The path is taken by value, so make_preferred turns the separators of a copy into the
// platform's; its UTF-8 bytes are then copied into a std::string.
std::string utf8_of(std::filesystem::path path) {
    const std::u8string text = path.make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

// The microseconds of the stamp are not passed to the text.
std::string set_time(std::string_view stamp, std::string_view language) {
    const StampParts parts = parts_of(stamp);
    return text(language, "set_time",
                {{"year", parts.year},
                 {"month", parts.month},
                 {"day", parts.day},
                 {"hour", parts.hour},
                 {"minute", parts.minute},
                 {"second", parts.second}});
}

std::string backup_list_table(const std::vector<BackupSetSummary>& sets,
                              std::string_view language) {
    using Line = std::array<std::string, 5>;
    // The heading line is measured with the rest, so a column is as wide as its widest cell or
    // heading; --set heads the stamps because that option takes them.
    std::vector<Line> lines = {{"--set", text(language, "cleaned_at"), text(language, "entries"),
                                text(language, "size"), text(language, "libraries")}};
    for (const BackupSetSummary& set : sets) {
        // An unfinished set shows its entry count inside the catalogue's unfinished text instead
        // of the bare number.
        lines.push_back({set.stamp, set_time(set.stamp, language),
                         set.committed ? set.entries.str()
                                       : text(language, "unfinished", {{"entries", set.entries}}),
                         size_text(language, set.size), printable(joined(set.libraries))});
    }
    // Only the first four columns are measured: the libraries come last and need no padding.
    std::array<std::size_t, 4> widths{};
    for (const Line& line : lines) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(line[i]));
        }
    }
    std::string out;
    for (const Line& line : lines) {
        // Two spaces separate the columns; text columns are padded after the cell, count columns
        // before it, so with widths[2] = 5 the entry count 12 becomes three spaces then 12.
        out += line[0] + std::string(widths[0] - display_width(line[0]) + 2, ' ');
        out += line[1] + std::string(widths[1] - display_width(line[1]) + 2, ' ');
        // The counts and sizes to the right.
        out += std::string(widths[2] - display_width(line[2]), ' ') + line[2] + "  ";
        out += std::string(widths[3] - display_width(line[3]), ' ') + line[3] + "  " + line[4];
        out += '\n';
    }
    return out;
}

// Written by hand: strings go through append_json_string, numbers as they are; each object begins
// on a new line, and an empty list gives [] and a newline.
std::string backup_list_json(const std::vector<BackupSetSummary>& sets) {
    std::string out = "[";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const BackupSetSummary& set = sets[i];
        const StampParts p = parts_of(set.stamp);
        if (i > 0) out += ',';
        out += "\n{\"stamp\":";
        append_json_string(out, set.stamp);
        out += ",\"created_at\":";
        append_json_string(out, std::string(p.year) + "-" + std::string(p.month) + "-" +
                                    std::string(p.day) + "T" + std::string(p.hour) + ":" +
                                    std::string(p.minute) + ":" + std::string(p.second) + "." +
                                    std::string(p.micro));
        out += ",\"entries\":" + set.entries.str();
        out += set.committed ? ",\"committed\":true" : ",\"committed\":false";
        out += ",\"size\":" + std::to_string(set.size) + ",\"libraries\":[";
        for (std::size_t j = 0; j < set.libraries.size(); ++j) {
            if (j > 0) out += ',';
            append_json_string(out, set.libraries[j]);
        }
        out += "],\"folder\":";
        append_json_string(out, utf8_of(set.folder));
        out += ",\"database\":";
        // A set without an origin gets a null database.
        if (set.origin) {
            append_json_string(out, set.origin->shown);
        } else {
            out += "null";
        }
        out += '}';
    }
    out += "]\n";
    return out;
}

}  // namespace library_cleaner::cli
