/*
 * Checks the message catalogue and the `text` lookup. `STRINGS` holds one `Catalogue` per
 * language, each a list of `Message` key and text pairs, and `text(language, key, values)` picks a
 * catalogue, finds the key and fills its brace placeholders from the named values. The Catalogue
 * tests walk `STRINGS` directly to compare languages, key sets and placeholder names across
 * translations. The Text tests go through `text` to pin exact output, the English fallback, number
 * formatting and the exceptions for bad keys or missing values.
 */
#include "library_cleaner/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace library_cleaner {
namespace {

// The languages are compared as a vector, so order counts as well as membership, and the
// placeholder test below relies on index 1 being English.
TEST(Catalogue, HasTheFourLanguagesInOrderWithTheSameKeys) {
    std::vector<std::string_view> languages;
    for (const Catalogue& catalogue : STRINGS) languages.push_back(catalogue.language);
    EXPECT_EQ(languages, (std::vector<std::string_view>{"de", "en", "nl", "bg"}));

    // A set drops order and duplicates, so this proves only that each catalogue has the same
    // distinct keys; a key repeated within one language would still pass.
    auto keys = [](const Catalogue& catalogue) {
        std::set<std::string_view> keys;
        for (const Message& message : catalogue.messages) keys.insert(message.key);
        return keys;
    };
    const std::set<std::string_view> expected = {
        "title", "database", "sqlite_file", "browse", "scan", "clean", "confirm_title", "confirm",
        "cleaned", "nothing", "library", "entries", "orphans", "ready", "scanning", "error",
        "finished",
        // The Restore command.
        "restore", "restore_title", "restore_button", "other_set", "restore_list", "cleaned_at",
        "libraries", "unfinished", "set_time", "set_files", "all_files", "no_sets", "foreign_sets",
        "other_origin", "unknown_origin", "restore_confirm", "restored", "restored_nothing",
        // Files the list of backup sets passes over.
        "skipped", "skip_not_file", "skip_unreadable", "skip_foreign", "skip_changed",
        // The command line.
        "yes_answer", "yes_no", "password", "output_lost", "cancelled", "no_answer", "answer_again",
        "try_help", "needs_terminal", "origin_needs_question", "unknown_origin_needs_question",
        "stamp_form", "no_such_set", "needs_value", "takes_no_value", "given_twice",
        "does_not_go_with", "needs_set", "two_databases", "no_database", "language_option",
        "unknown_option", "did_you_mean", "unexpected_argument", "unknown_command", "no_command",
        "mysql_needs", "password_argument", "port_range", "undo_hint",
        // The sizes and deletion of backup sets.
        "size", "size_units", "decimal_mark", "delete_set", "delete_title", "delete_confirm",
        "deleted_set", "not_own_set", "not_named_set",
        // The status line while a cleanup or a restore runs, or another program holds the lock.
        "status_checking", "status_backup", "status_removing", "status_saving", "status_restoring",
        "status_waiting",
        // Failures the user can mend.
        "failure_empty_path", "failure_missing_file", "failure_missing_folder",
        "failure_not_a_file", "failure_cannot_open", "failure_not_a_database", "failure_locked",
        "failure_read_only_file", "failure_read_only_folder", "failure_no_answer",
        "failure_unknown_host", "failure_access_denied", "failure_unknown_database", "failure_tls",
        "failure_no_client"};
    // Streaming the language tag makes a failing comparison name the catalogue at fault.
    for (const Catalogue& catalogue : STRINGS) {
        EXPECT_EQ(keys(catalogue), expected) << catalogue.language;
    }
}

// The names between braces of a text, in order.
std::vector<std::string_view> placeholders(std::string_view text) {
    // Each '{' starts a name that runs to the next '}': "{b} of {a}" yields b then a. Sorting
    // turns that into a, b, so a translation may reorder placeholders but must keep the same names
    // and counts.
    std::vector<std::string_view> names;
    for (std::size_t open = text.find('{'); open != std::string_view::npos;
         open = text.find('{', open + 1)) {
        // With no closing brace, find returns npos and substr clamps the huge count, so the name
        // runs to the end of the text.
        names.push_back(text.substr(open + 1, text.find('}', open) - open - 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Catalogue, EveryLanguageFillsTheSamePlaceholdersOfAKey) {
    // Each English key is looked up in every catalogue, English included, so a key found only in
    // another language is not checked here.
    for (const Message& english : STRINGS[1].messages) {
        for (const Catalogue& catalogue : STRINGS) {
            const auto found = std::ranges::find(catalogue.messages, english.key, &Message::key);
            // `ASSERT` ends the test at the first missing key, because dereferencing `found` at
            // `end()` would be invalid.
            ASSERT_NE(found, catalogue.messages.end()) << catalogue.language << " " << english.key;
            EXPECT_EQ(placeholders(found->text), placeholders(english.text))
                << catalogue.language << " " << english.key;
        }
    }
}

TEST(Catalogue, TheRestoreButtonSaysWhatTheUserIsPromised) {
    const std::vector<std::pair<std::string_view, std::string>> expected = {
        {"de", "Wiederherstellen\u2026"},
        {"en", "Restore\u2026"},
        {"nl", "Herstellen\u2026"},
        {"bg", "Възстановяване\u2026"}};
    // The menu entry "restore" carries a trailing ellipsis in every language.
    for (const auto& [language, restore] : expected) {
        EXPECT_EQ(text(language, "restore"), restore) << language;
    }
    // The button text "restore_button" has no ellipsis; it is checked only for German and English.
    EXPECT_EQ(text("de", "restore_button"), "Wiederherstellen");
    EXPECT_EQ(text("en", "restore_button"), "Restore");
}

TEST(Catalogue, TitleIsTheSameInEveryLanguage) {
    for (const Catalogue& catalogue : STRINGS) {
        // The title is not translated, so every catalogue must carry the identical string.
        EXPECT_EQ(text(catalogue.language, "title"), "Sonavelt Library Cleaner v1.0.0");
    }
}

TEST(Text, UnknownOrEmptyLanguageFallsBackToEnglish) {
    // The language tag must match exactly: case and trailing spaces are not ignored, so "EN" and
    // "de " fall back to English just like "" and "fr".
    for (std::string_view language : {"", "fr", "EN", "de "}) {
        EXPECT_EQ(text(language, "ready"), "Ready \u2013 scan mode, nothing will be deleted.")
            << '"' << language << '"';
    }
}

TEST(Text, TypographyIsExact) {
    EXPECT_EQ(text("de", "ready"), "Bereit \u2013 Scan-Modus, es wird nichts gelöscht.");
    EXPECT_EQ(text("bg", "scanning"), "Проверка на библиотеките \u2026");
    // The integer 3 fills {orphans}, and the blank line from "\n\n" in the catalogue text
    // survives.
    EXPECT_EQ(text("en", "confirm", {{"orphans", 3}}),
              "3 orphaned entries will be removed from the libraries.\n\n"
              "Tracks and music files remain unchanged. Continue?");
}

TEST(Text, WholeNumbersAreWrittenWithoutGrouping) {
    // This is one past the largest unsigned 64-bit value, so Integer must hold more than a
    // built-in type.
    const Integer beyond_64_bits("18446744073709551616");
    for (const Catalogue& catalogue : STRINGS) {
        // A plain int, an Integer and a `std::size_t` all convert to values that `text` can write.
        std::string finished = text(
            catalogue.language, "finished",
            {{"libraries", 1000}, {"tracks", beyond_64_bits}, {"orphans", std::size_t{1234567}}});
        // No language groups digits, so 1000 stays "1000" rather than gaining a separator.
        EXPECT_TRUE(finished.starts_with("1000 ")) << finished;
        EXPECT_NE(finished.find(" 18446744073709551616 "), std::string::npos) << finished;
        EXPECT_NE(finished.find(", 1234567 "), std::string::npos) << finished;
    }
    // A negative Integer is written with a leading minus sign and no grouping either.
    EXPECT_EQ(text("de", "cleaned", {{"deleted", Integer(-1000)}, {"backup", "x"}}),
              "-1000 Einträge bereinigt. Backup: x");
}

TEST(Text, FillsOnlyThePlaceholdersAndIgnoresUnusedValues) {
    // The extra value "unused" matches no placeholder and is silently dropped.
    EXPECT_EQ(text("bg", "cleaned", {{"deleted", 0}, {"backup", "-"}, {"unused", 5}}),
              "Почистени записи: 0. Архив: -");
    // A value that looks like a placeholder is inserted as it is.
    EXPECT_EQ(text("en", "cleaned", {{"deleted", 1}, {"backup", "C:\\{deleted}"}}),
              "Cleaned 1 entries. Backup: C:\\{deleted}");
    // "nothing" has no placeholder, so the orphans value is ignored here too.
    EXPECT_EQ(text("nl", "nothing", {{"orphans", 2}}), "Geen verweesde items gevonden.");
}

TEST(Text, UnknownKeyOrMissingValueIsAProgrammingError) {
    // Both an unknown key and a placeholder left without a value throw `std::out_of_range` rather
    // than returning partial text.
    EXPECT_THROW(text("en", "no_such_key"), std::out_of_range);
    EXPECT_THROW(text("en", "cleaned", {{"deleted", 1}}), std::out_of_range);
}

}  // namespace
}  // namespace library_cleaner
