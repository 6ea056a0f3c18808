#pragma once
// The modal "Loader" dialog: the IP.BIN path, a look at the program name the header holds, and
// the "Scrambled" and "Debugger" options.
#include <QDialog>
#include <QStringList>

#include <string>

#include "platform/platform.h"

class QCheckBox;
class QLineEdit;
class QLabel;

namespace talvo {

class LoaderDialog : public QDialog {
public:
    explicit LoaderDialog(QWidget* owner = nullptr);

    // The user's answer: filled in by "Run"; run stays false for "Exit", Esc and the close box.
    LoaderChoice choice() const { return choice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run();
    void browse();
    void check_ip_bin();
    std::string typed_path() const;

    QLineEdit* path_;
    QLineEdit* program_file_;
    QCheckBox* scrambled_;
    QCheckBox* debugger_;
    QLabel* cpu_core_name_;
    LoaderChoice choice_{false, "", false, false};
};

// Longest IP.BIN path the dialog takes, in characters (Unicode code points), however many bytes
// or UTF-16 units each of them needs.
constexpr int MAX_IP_BIN_PATH = 99;

// The path as the loader receives it: the first MAX_IP_BIN_PATH characters of `text` in the
// file-system encoding (UTF-8 here), so that it names exactly the file the user sees.
std::string loader_path_from_text(const QString& text);

// The file kinds Browse offers, the first chosen at start: boot headers (files named IP.BIN), ELF
// executables, all files.
QStringList loader_browse_filters();

// What "Check IP.BIN" shows for the file at `path`: the name field of its header, or "Error!"
// when it is no regular file that can be read.
QString ip_bin_name_text(const std::string& path);

}  // namespace talvo
