#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>

CDialog::CDialog(int resourceId, QWidget* parent) : QDialog(parent), resourceId_(resourceId) {
  setObjectName(QStringLiteral("dialog%1").arg(resourceId));
}

int CWinApp::Run() {
  if (InitInstance()) QApplication::exec();
  return ExitInstance();
}

int dlgMessageBox(QWidget* parent, const QString& text, const QString& caption, MbIcon icon, MbButtons buttons) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setWindowTitle(caption);
  box.setText(text);
  box.setIcon(icon == MbIcon::Error ? QMessageBox::Critical
              : icon == MbIcon::Warning ? QMessageBox::Warning
                                        : QMessageBox::Information);
  if (buttons == MbButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return IDOK;
}

namespace {
int waitDepth = 0;
}

void dlgBeginWaitCursor() {
  if (waitDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void dlgEndWaitCursor() {
  if (waitDepth > 0 && --waitDepth == 0) QApplication::restoreOverrideCursor();
}

// ---- folder chooser ----

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
enum Kind { Folder, Network };

const char* const kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "ceph", "glusterfs", "afs"};

QTreeWidgetItem* newItem(const QString& text, const QString& path, Kind kind) {
  auto* it = new QTreeWidgetItem(QStringList{text});
  it->setData(0, kPathRole, path);
  it->setData(0, kKindRole, kind);
  it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return it;
}

// The mount points of network file systems, from the kernel's mount table.
QStringList networkMounts() {
  QStringList mounts;
  QFile f(QStringLiteral("/proc/mounts"));
  if (!f.open(QIODevice::ReadOnly)) return mounts;
  QTextStream in(&f);
  for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
    QStringList fields = line.split(' ');
    if (fields.size() < 3) continue;
    for (const char* t : kNetworkTypes)
      if (fields[2] == QLatin1String(t)) mounts << fields[1].replace(QStringLiteral("\\040"), QStringLiteral(" "));
  }
  return mounts;
}

}  // namespace

CDlgGetPath::CDlgGetPath(const QString& preselect, QWidget* parent) : CDialog(134, parent) {
  setWindowTitle(QStringLiteral("Select Release Directory"));
  resize(275, 305);
  auto* layout = new QVBoxLayout(this);
  tree_ = addItem(1001, new QTreeWidget(this));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  label_ = addItem(1016, new QLabel(QStringLiteral("<dir>"), this));
  label_->setTextFormat(Qt::PlainText);
  ok_ = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
  ok_->setEnabled(false);
  auto* cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addWidget(tree_);
  layout->addWidget(label_);
  layout->addLayout(buttons);

  tree_->addTopLevelItem(newItem(QStringLiteral("/"), QStringLiteral("/"), Folder));
  QString home = QDir::homePath();
  if (home != QLatin1String("/")) tree_->addTopLevelItem(newItem(home, home + '/', Folder));
  tree_->addTopLevelItem(newItem(QStringLiteral("Network Neighborhood"), QString(), Network));

  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) {
    fill(it);
    tree_->setCurrentItem(it);
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { selected(); });
  connect(ok_, &QPushButton::clicked, this, [this] {
    path_ = tree_->currentItem() ? tree_->currentItem()->data(0, kPathRole).toString() : QString();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (!preselect.isEmpty()) openPath(preselect);
}

void CDlgGetPath::fill(QTreeWidgetItem* item) {
  if (item->childCount() > 0) return;
  if (item->data(0, kKindRole).toInt() == Network) {
    for (const QString& m : networkMounts()) item->addChild(newItem(m, m.endsWith('/') ? m : m + '/', Folder));
  } else {
    QDir dir(item->data(0, kPathRole).toString());
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      item->addChild(newItem(sub, dir.absoluteFilePath(sub) + '/', Folder));
  }
  if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* CDlgGetPath::openPath(const QString& dir) {
  QString clean = QDir::cleanPath(dir);
  QString home = QDir::homePath();
  QTreeWidgetItem* at = tree_->topLevelItem(0);
  QString rest = clean;
  if (home != QLatin1String("/") && (clean == home || clean.startsWith(home + '/'))) {
    at = tree_->topLevelItem(1);
    rest = clean.mid(home.size());
  }
  at->setExpanded(true);
  for (const QString& part : rest.split('/', Qt::SkipEmptyParts)) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < at->childCount() && !next; ++i)
      if (at->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0) next = at->child(i);
    if (!next) break;
    at = next;
    at->setExpanded(true);
  }
  tree_->setCurrentItem(at);
  return at;
}

void CDlgGetPath::selected() {
  QTreeWidgetItem* it = tree_->currentItem();
  bool usable = it && it->data(0, kKindRole).toInt() == Folder;
  ok_->setEnabled(usable);
  if (usable) label_->setText(it->data(0, kPathRole).toString());
}

// ---- registry key ----

CRegKey::CRegKey(const QString& organisation, const QString& application)
    : organisation_(organisation), application_(application) {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, organisation_, application_);
  file_ = s.fileName();
}

bool CRegKey::open(bool* existed) {
  bool was = QFileInfo::exists(file_);
  if (existed) *existed = was;
  if (was) return true;
  if (!QDir().mkpath(QFileInfo(file_).absolutePath())) return false;
  QFile f(file_);
  return f.open(QIODevice::WriteOnly);
}

bool CRegKey::queryValue(const QString& name, QString* value) const {
  QSettings s(file_, QSettings::IniFormat);
  if (s.status() != QSettings::NoError || !s.contains(name)) return false;
  *value = s.value(name).toString();
  return true;
}

bool CRegKey::setValue(const QString& name, const QString& value) {
  QSettings s(file_, QSettings::IniFormat);
  s.setValue(name, value);
  s.sync();
  return s.status() == QSettings::NoError;
}
