/*
 * Keeps at most one toolkit translator installed in the application. apply() removes the previous
 * translator before it loads and installs the one for the new language. The destructor removes any
 * translator still installed, so the application is never left pointing at a freed one.
 */
#include "gui/toolkit_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace library_cleaner::gui {

namespace {

std::unique_ptr<QTranslator> load(const QString& language) {
    auto translator = std::make_unique<QTranslator>();
    // Where the toolkit is installed, else next to the program, as a Windows bundle has it.
    for (const QString& folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath("translations")}) {
        if (translator->load("qtbase_" + language, folder)) return translator;
    }
    return nullptr;
}

}  // namespace

ToolkitTranslations::~ToolkitTranslations() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

void ToolkitTranslations::apply(const std::string& language) {
    // Asking for the current language again keeps the installed translator and does not reload it.
    if (language == language_) return;
    language_ = language;
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_ = load(QString::fromStdString(language));
    if (translator_) QCoreApplication::installTranslator(translator_.get());
}

}  // namespace library_cleaner::gui
