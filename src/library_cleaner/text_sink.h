#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace library_cleaner {

// Where text made piece by piece goes.
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view piece) = 0;
};

// Text kept until a piece is full, then handed on: a writer's output stays within one piece.
class PieceBuffer {
  public:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    explicit PieceBuffer(TextSink& sink) : sink_(sink) { text_.reserve(kPieceBytes + 4096); }
    std::string& text() { return text_; }
    // Hands the text on once it fills a piece; call after each appended item.
    void item_done() {
        if (text_.size() >= kPieceBytes) flush();
    }
    void flush() {
        sink_.write(text_);
        text_.clear();
    }

  private:
    TextSink& sink_;
    std::string text_;
};

}  // namespace library_cleaner
