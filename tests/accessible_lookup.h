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

}  // namespace test_support
