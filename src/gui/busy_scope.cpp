/*
 * Implements the busy scope: construction stops the timer, shows a wait cursor and installs an
 * application-wide event filter, and destruction flushes queued events through that filter before
 * undoing each step in reverse order.
 */
#include "gui/busy_scope.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace library_cleaner::gui {

namespace {

// These event types are what the filter swallows while a scope exists; every other event type
// passes through unchanged.
bool is_user_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

}  // namespace

BusyScope::BusyScope(QTimer& paused) : paused_(paused), was_active_(paused.isActive()) {
    paused_.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::instance()->installEventFilter(this);
}

BusyScope::~BusyScope() {
    // Deliver what queued up during the block now, into this filter.
    QCoreApplication::processEvents();
    // The filter is removed only after the flush above, so the input that the flush delivers is
    // still dropped.
    QCoreApplication::instance()->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    // The timer restarts with its existing interval, and only if it was running before the scope
    // began.
    if (was_active_) paused_.start();
}

bool BusyScope::eventFilter(QObject*, QEvent* event) {
    return is_user_input(event->type());
}

}  // namespace library_cleaner::gui
