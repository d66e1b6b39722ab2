#pragma once

#include <QTranslator>
#include <memory>
#include <string>

namespace library_cleaner::gui {

// The toolkit's own texts (message box buttons, the file dialog) in the window's language.
class ToolkitTranslations {
  public:
    ToolkitTranslations() = default;
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Replaces the installed translation; a language the toolkit lacks leaves its English.
    void apply(const std::string& language);

  private:
    std::string language_;
    std::unique_ptr<QTranslator> translator_;
};

}  // namespace library_cleaner::gui
