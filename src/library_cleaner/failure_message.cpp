/*
 * Turns a failure into the text shown to the user. failure_reason walks the chain of wrapped
 * DatabaseErrors to the first one carrying a FailureReason; failure_message picks that reason's
 * catalogue text through text(), then adds a bracketed detail chosen by detail_of. A failure with
 * no reason anywhere along its chain, or whose chain reaches an exception other than DatabaseError
 * first, is shown as error_text alone.
 */
#include "failure_message.h"

#include "failure_text.h"
#include "i18n.h"

namespace library_cleaner {

namespace {

using Kind = FailureReason::Kind;

// Maps each Kind to its catalogue key; no_client breaks out so that it, and any value outside the
// listed cases, ends at failure_no_client.
std::string_view key_of(Kind kind) {
    switch (kind) {
        case Kind::empty_path:
            return "failure_empty_path";
        case Kind::missing_file:
            return "failure_missing_file";
        case Kind::missing_folder:
            return "failure_missing_folder";
        case Kind::not_a_file:
            return "failure_not_a_file";
        case Kind::cannot_open:
            return "failure_cannot_open";
        case Kind::not_a_database:
            return "failure_not_a_database";
        case Kind::locked:
            return "failure_locked";
        case Kind::read_only_file:
            return "failure_read_only_file";
        case Kind::read_only_folder:
            return "failure_read_only_folder";
        case Kind::no_answer:
            return "failure_no_answer";
        case Kind::unknown_host:
            return "failure_unknown_host";
        case Kind::access_denied:
            return "failure_access_denied";
        case Kind::unknown_database:
            return "failure_unknown_database";
        case Kind::tls:
            return "failure_tls";
        case Kind::no_client:
            break;
    }
    return "failure_no_client";
}

// What follows the sentences in brackets: nothing where the sentences already say all there is.
std::string detail_of(Kind kind, const std::exception_ptr& failure) {
    switch (kind) {
        case Kind::empty_path:
        case Kind::missing_file:
        case Kind::missing_folder:
        case Kind::not_a_file:
            return {};
        case Kind::no_client:
            // Which files were looked for; the program's own text says what the sentences say.
            try {
                std::rethrow_exception(failure);
            } catch (const DatabaseError& error) {
                // Only the outermost DatabaseError's cause is used here, even when the reason came
                // from an error further down the chain.
                if (error.cause()) return error_text(error.cause());
            } catch (...) {
            }
            return {};
        default:
            return error_text(failure);
    }
}

}  // namespace

std::optional<FailureReason> failure_reason(const std::exception_ptr& failure) {
    std::exception_ptr current = failure;
    // Follows cause() links one at a time; a DatabaseError without a reason and without a cause
    // ends the loop with nothing found.
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const DatabaseError& error) {
            if (error.reason()) return error.reason();
            current = error.cause();
        } catch (...) {
            // Anything that is not a DatabaseError breaks the chain: a reason wrapped beneath it
            // is never reached.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string failure_message(std::string_view language, const std::exception_ptr& failure) {
    const std::optional<FailureReason> reason = failure_reason(failure);
    if (!reason) return error_text(failure);
    // All five values are passed whatever the kind, so every failure text may name any of them;
    // subject fills file, folder and server alike.
    std::string message = text(language, key_of(reason->kind),
                               {{"file", reason->subject},
                                {"folder", reason->subject},
                                {"server", reason->subject},
                                {"user", reason->user},
                                {"database", reason->database}});
    const std::string detail = detail_of(reason->kind, failure);
    // An empty detail leaves the message without brackets.
    if (!detail.empty()) message += " (" + detail + ")";
    return message;
}

}  // namespace library_cleaner
