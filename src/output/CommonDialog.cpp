#include "output/CommonDialog.h"

#include <QWidget>

namespace quillfen {

CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), m_owner(owner) {
    setObjectName(QStringLiteral("通用对话框1"));
}

} // namespace quillfen
