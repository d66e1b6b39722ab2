#pragma once

#include <QAccessible>
#include <QWidget>

namespace test_support {

// The widget of type W whose accessible name is `name`, as a screen reader would find it.
template <class W>
W* find_accessible(const QWidget& root, const QString& name) {
    for (W* widget : root.findChildren<W*>()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible != nullptr && accessible->text(QAccessible::Name) == name) return widget;
    }
    return nullptr;
}

// The child widget of type W, for a W without a meta-object of its own, which the toolkit's
// lookup would mistake for any widget of its base class.
template <class W>
W* find_exactly(const QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (W* found = dynamic_cast<W*>(widget)) return found;
    }
    return nullptr;
}

}  // namespace test_support
