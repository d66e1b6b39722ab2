#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace library_cleaner::gui {

// The window's modal boxes and its file chooser, behind one seam so that tests can answer them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void show_error(QWidget& parent, const QString& title, const QString& message) = 0;
    virtual void show_information(QWidget& parent, const QString& title,
                                  const QString& message) = 0;
    virtual bool ask_yes_no(QWidget& parent, const QString& title, const QString& question) = 0;
    // `filter` in QFileDialog's form; nothing when the user cancels.
    virtual std::optional<QString> choose_file(QWidget& parent, const QString& filter) = 0;
};

// The toolkit's own boxes and file dialog.
class MessageBoxDialogs final : public Dialogs {
  public:
    void show_error(QWidget& parent, const QString& title, const QString& message) override;
    void show_information(QWidget& parent, const QString& title, const QString& message) override;
    bool ask_yes_no(QWidget& parent, const QString& title, const QString& question) override;
    std::optional<QString> choose_file(QWidget& parent, const QString& filter) override;
};

}  // namespace library_cleaner::gui
