#pragma once

#include <array>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "models.h"

namespace library_cleaner {

struct Message {
    std::string_view key;
    std::string_view text;
};

struct Catalogue {
    std::string_view language;
    std::array<Message, 100> messages;
};

// Every text the window shows, per language; "de" is the window's default, "en" the fallback.
extern const std::array<Catalogue, 4> STRINGS;

// One value for a placeholder, already in its text form.
class NamedValue {
  public:
    NamedValue(std::string_view name, const Integer& value) : name_(name), text_(value.str()) {}
    template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
        NamedValue(std::string_view name, Number value)
        : name_(name), text_(std::to_string(value)) {}
    NamedValue(std::string_view name, std::string_view value) : name_(name), text_(value) {}
    NamedValue(std::string_view name, const char* value) : name_(name), text_(value) {}

    std::string_view name() const noexcept { return name_; }
    const std::string& text() const noexcept { return text_; }

  private:
    std::string_view name_;
    std::string text_;
};

// The text of `key` in `language` (English for an unknown language) with each {name} filled in.
// Whole numbers are written in plain decimal without grouping. An unknown key or a placeholder
// without a value is a programming error and throws std::out_of_range.
std::string text(std::string_view language, std::string_view key,
                 std::initializer_list<NamedValue> values = {});

}  // namespace library_cleaner
