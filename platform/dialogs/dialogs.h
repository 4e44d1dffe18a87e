// The dialog framework of the upgrade tool, over Qt 6 Widgets: dialogs whose controls are found
// by their numeric id, message boxes with caption, icon and buttons, the wait cursor, the folder
// chooser and the registry value kept in a settings file. Everything runs on the GUI thread.
#pragma once
#include <QDialog>
#include <QMap>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The application object of a dialog program, on the QApplication the program made: Run() calls
// InitInstance() and, when that answers true, the event loop until the last window closes; a
// program whose InitInstance ran its modal main dialog answers false and so ends at once.
// m_pMainWnd names the main window while it is up.
class CWinApp {
public:
  virtual ~CWinApp() = default;
  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }
  int Run();

protected:
  QWidget* m_pMainWnd = nullptr;
};

// Button ids and answers as the dialogs use them.
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// A dialog with a table of controls by id; each control's object name is "id<n>".
class CDialog : public QDialog {
public:
  explicit CDialog(int resourceId, QWidget* parent = nullptr);
  int resourceId() const { return resourceId_; }
  QWidget* GetDlgItem(int id) const { return items_.value(id, nullptr); }
  template <class T> T* item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

protected:
  // Registers w as control id (the dialog takes it as a child).
  template <class T> T* addItem(int id, T* w) {
    w->setObjectName(QStringLiteral("id%1").arg(id));
    w->setProperty("dlgId", id);
    items_.insert(id, w);
    return w;
  }

private:
  int resourceId_;
  QMap<int, QWidget*> items_;
};

enum class MbIcon { Error, Warning, Information };
enum class MbButtons { Ok, YesNo };
// A modal message box; answers IDOK, IDYES or IDNO. Blocks in its own event loop.
int dlgMessageBox(QWidget* parent, const QString& text, const QString& caption, MbIcon icon, MbButtons buttons);

// The wait cursor over the whole application; begin and end pair up.
void dlgBeginWaitCursor();
void dlgEndWaitCursor();

// Folder chooser (dialog 134, "Select Release Directory"): a tree (1001) with the roots "/", the
// user's home and "Network Neighborhood" (the mounted network file systems), OK (1), Cancel (2)
// and the selected path (1016). Folders fill when first expanded; OK is off on
// "Network Neighborhood". The path ends with "/".
class CDlgGetPath : public CDialog {
public:
  explicit CDlgGetPath(const QString& preselect, QWidget* parent = nullptr);
  QString path() const { return path_; }
  // The tree item for a directory, opened level by level from its root; null if not reachable.
  QTreeWidgetItem* openPath(const QString& dir);

private:
  void fill(QTreeWidgetItem* item);
  void selected();
  QTreeWidget* tree_;
  QLabel* label_;
  QPushButton* ok_;
  QString path_;
};

// The registry key as a settings file (QSettings, organisation and application names). existed
// tells whether the key was there before open created it.
class CRegKey {
public:
  CRegKey(const QString& organisation, const QString& application);
  bool open(bool* existed);
  bool queryValue(const QString& name, QString* value) const;
  bool setValue(const QString& name, const QString& value);
  QString fileName() const { return file_; }

private:
  QString organisation_, application_, file_;
};
