#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// A file-open dialog that keeps its settings from one run to the next.
// Filter is "description|pattern" pairs joined by "|"; empty offers all files.
class TOpenDialog {
 public:
  QString FileName, Filter, InitialDir, Title, DefaultExt;

  // Shows the dialog; true when the user chose a file, which FileName then holds.
  bool Execute(QWidget* parent);

  // How the dialog is put before the user: the chosen path, or nothing when
  // cancelled. Tests answer in its place.
  std::function<std::optional<QString>(QWidget* parent, const TOpenDialog& dialog)> Show = ShowFileDialog;

  // The filter as the platform's file dialog writes it: "description (pattern)" per entry.
  QString PlatformFilter() const;

 private:
  static std::optional<QString> ShowFileDialog(QWidget* parent, const TOpenDialog& dialog);
};
