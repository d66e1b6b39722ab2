/*
 * Turns a typed line into yes, no or neither, and asks a yes/no question on the terminal until the
 * answer is one of the two. answer_of trims and lower-cases the line, then compares it with the
 * catalogue's words for the language and with the English ones. confirm loops over read_line and
 * answer_of and writes its prompts to standard error.
 */
#include "cli/confirmation.h"

#include <string>

#include "cli/console.h"
#include "library_cleaner/i18n.h"
#include "library_cleaner/models.h"

namespace library_cleaner::cli {

namespace {

// Lower case for the letters the catalogue's answers are written in: Latin and Cyrillic.
std::string lower_case(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 'A' && byte <= 'Z') {
            out[i] = static_cast<char>(byte - 'A' + 'a');
        } else if (byte == 0xD0 && i + 1 < out.size()) {
            // U+0410..U+042F to U+0430..U+044F.
            auto next = static_cast<unsigned char>(out[i + 1]);
            // Capitals U+0410..U+041F keep the D0 lead byte (D0 90 becomes D0 B0), while
            // U+0420..U+042F move to the D1 lead (D0 A0 becomes D1 80).
            if (next >= 0x90 && next <= 0x9F) {
                out[i + 1] = static_cast<char>(next + 0x20);
            } else if (next >= 0xA0 && next <= 0xAF) {
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(next - 0x20);
            }
            // Skips the second byte of the pair so that it is never taken for a lead byte or a
            // Latin letter.
            ++i;
        }
    }
    return out;
}

std::string_view first_letter(std::string_view word) {
    std::size_t length = 1;
    // Continuation bytes have the form 10xxxxxx, so the first letter is the lead byte plus every
    // continuation byte after it.
    while (length < word.size() && (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return word.substr(0, length);
}

// The language's own word, its first letter, and the English word and letter, which every
// terminal can type.
bool is_one_of(const std::string& typed, const std::string& word, std::string_view english) {
    return typed == word || typed == first_letter(word) || typed == english ||
           typed == first_letter(english);
}

}  // namespace

Answer answer_of(std::string_view answer, std::string_view language) {
    const std::string typed = lower_case(trim_unicode_whitespace(answer));
    // An answer of only whitespace, as when Enter alone is pressed, takes the default.
    if (typed.empty()) return Answer::no;
    if (is_one_of(typed, text(language, "yes_answer"), "yes")) return Answer::yes;
    if (is_one_of(typed, text(language, "no_answer"), "no")) return Answer::no;
    return Answer::neither;
}

bool confirm(std::string_view question, std::string_view language) {
    std::string prompt = std::string(question) + " " + text(language, "yes_no") + " ";
    for (;;) {
        write(Stream::error, prompt);
        const std::optional<std::string> answer = read_line();
        if (!answer) {
            // End of input counts as No, and the line break keeps the next output off the prompt's
            // line.
            write(Stream::error, "\n");
            return false;
        }
        switch (answer_of(*answer, language)) {
            case Answer::yes:
                return true;
            case Answer::no:
                return false;
            case Answer::neither:
                // Asked again without the question's explanation, which is still on screen.
                prompt = text(language, "answer_again") + " " + text(language, "yes_no") + " ";
                break;
        }
    }
}

}  // namespace library_cleaner::cli
