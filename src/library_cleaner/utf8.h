#pragma once

#include <cstddef>
#include <string_view>

namespace library_cleaner {

// Decodes the UTF-8 sequence that starts at `pos` into `code_point` and returns its length in
// bytes; 0 for anything that is not UTF-8 (stray or missing continuation bytes, overlong forms,
// surrogates, values past U+10FFFF).
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point);

// Where decode_utf8 gives 0: the length of the maximal ill-formed subpart at `pos`, the longest
// start of a well-formed sequence or else one byte. Each stands for one U+FFFD, as in the
// Unicode standard's practice that most decoders follow.
std::size_t ill_formed_length(std::string_view text, std::size_t pos);

}  // namespace library_cleaner
