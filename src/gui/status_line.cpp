#include "gui/status_line.h"

#include <QResizeEvent>

namespace library_cleaner::gui {

StatusLine::StatusLine() {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusLine::set_message(const QString& message) {
    message_ = message;
    setToolTip(message);
    // Also tells screen readers that the name changed; a second event would be read twice.
    setAccessibleName(message);
    show_fitting();
}

QSize StatusLine::minimumSizeHint() const {
    // However long the text, the line never widens the window.
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    show_fitting();
}

void StatusLine::show_fitting() {
    setText(fontMetrics().elidedText(message_, Qt::ElideMiddle, contentsRect().width()));
}

}  // namespace library_cleaner::gui
