#include "ui/common/theme.h"

#include "ui/common/theme_focus.h"

#include <QApplication>
#include <QChildEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QErrorMessage>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QHash>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>
#include <QWizard>

#include <iterator>

// The sheets live in this static library; its resources must be registered by hand, and
// Q_INIT_RESOURCE only works outside a namespace.
static void load_theme_resources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(theme);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace theme {

namespace {

struct Entry {
    const char* key;
    QRgb argb;
};

constexpr Entry kColours[] = {
#define QOVA_THEME_ENTRY(role, argb) {#role, argb},
    QOVA_THEME_COLOURS(QOVA_THEME_ENTRY)
#undef QOVA_THEME_ENTRY
};

const Entry& entry(Role role) {
    return kColours[static_cast<int>(role)];
}

const QHash<QString, Role>& roles_by_key() {
    static const QHash<QString, Role> table = [] {
        QHash<QString, Role> out;
        for (int i = 0; i < int(std::size(kColours)); ++i)
            out.insert(QLatin1String(kColours[i].key), static_cast<Role>(i));
        return out;
    }();
    return table;
}

QString rgba_text(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QString colour_text(const QColor& c) {
    return c.alpha() == 255 ? c.name().toUpper() : rgba_text(c, c.alpha());
}

QString value_text(const QVariant& value) {
    if (value.userType() == QMetaType::Int)
        return QString::number(value.toInt()) + QStringLiteral("px");
    return value.toString();
}

QString read_sheet(const QString& name) {
    load_theme_resources();
    QFile file(QStringLiteral(":/theme/%1.qss").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("theme: no sheet named %s", qPrintable(name));
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// Fills the names of `text` in: the window's values first, then the colours.
QString fill(QString text, const QVariantMap& values) {
    static const QRegularExpression pick(
        QStringLiteral(R"(@pick\(\s*([A-Za-z_][\w-]*)\s*,\s*([^,()]*?)\s*,\s*([^,()]*?)\s*\))"));
    static const QRegularExpression token(QStringLiteral(R"(@([A-Za-z_][\w-]*)(?:\.(d[12]|a\d{1,3})\b)?)"));
    QString out;
    int at = 0;
    for (auto it = pick.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(at, m.capturedStart() - at);
        if (!values.contains(m.captured(1)))
            qWarning("theme: no value %s for a choice", qPrintable(m.captured(1)));
        out += values.value(m.captured(1)).toBool() ? m.captured(2) : m.captured(3);
        at = m.capturedEnd();
    }
    out += text.midRef(at);
    text = out;
    out.clear();
    at = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(1);
        const QString filter = m.captured(2);
        if (filter.isEmpty() && values.contains(name)) {
            out += value_text(values.value(name));
            continue;
        }
        const auto role = roles_by_key().find(name);
        if (role == roles_by_key().end()) {
            qWarning("theme: no colour or value named %s", qPrintable(name));
            out += m.captured(0);
            continue;
        }
        QColor c = color(*role);
        if (filter.startsWith(QLatin1Char('d'))) {
            for (int i = filter.midRef(1).toInt(); i > 0; --i)
                c = c.darker(112);
            out += c.name();
        } else if (filter.startsWith(QLatin1Char('a'))) {
            out += rgba_text(c, filter.midRef(1).toInt());
        } else {
            out += colour_text(c);
        }
    }
    out += text.midRef(at);
    return out;
}

// The selector that names `widget` itself: its class, with its object name when it has one.
QString own_selector(const QWidget* widget) {
    // Style sheets spell a namespaced class with "--" in place of "::".
    QString out = QString::fromLatin1(widget->metaObject()->className())
                      .replace(QLatin1String("::"), QLatin1String("--"));
    if (!widget->objectName().isEmpty())
        out += QLatin1Char('#') + widget->objectName();
    return out;
}

// The dialogs Qt builds: a window's sheet cascades into them, but nothing of ours belongs there unless the
// theme installed a sheet on the dialog itself (the dialog seam's boxes).
bool built_by_qt(const QWidget* window) {
    return qobject_cast<const QMessageBox*>(window) || qobject_cast<const QFileDialog*>(window) ||
           qobject_cast<const QInputDialog*>(window) || qobject_cast<const QColorDialog*>(window) ||
           qobject_cast<const QFontDialog*>(window) || qobject_cast<const QProgressDialog*>(window) ||
           qobject_cast<const QErrorMessage*>(window) || qobject_cast<const QWizard*>(window);
}

bool shows_placeholder(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           qobject_cast<const QTextEdit*>(o) || qobject_cast<const QComboBox*>(o);
}

constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// The palette `install` gave a window, kept to give back: when the window is polished again (under the
// application's sheet, or moved into another parent), the sheet's style puts back the palette the window
// had when it was first polished, before its own was set.
constexpr const char* kPaletteProperty = "theme_palette";

QPalette kept_palette(const QWidget* window) {
    return window->property(kPaletteProperty).value<QPalette>();
}

void keep_palette(QWidget* window) {
    const QPalette kept = kept_palette(window);
    if (window->palette() != kept)
        window->setPalette(kept);
}

// Gives a field its window's placeholder colour. The sheet's style sets a field's palette whenever it
// polishes it, placeholder included, so this runs after every such change.
void keep_placeholder(QWidget* field) {
    const QWidget* window = themed_window_of(field);
    if (!window || window == field)
        return;
    const QPalette kept = kept_palette(window);
    QPalette p = field->palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : kGroups) {
        const QBrush& wanted = kept.brush(group, QPalette::PlaceholderText);
        if (p.brush(group, QPalette::PlaceholderText) != wanted) {
            p.setBrush(group, QPalette::PlaceholderText, wanted);
            changed = true;
        }
    }
    if (changed)
        field->setPalette(p);
}

// Hears, for the whole application, what the theme must follow in every themed window: fields polished or
// given a palette, and focus changes.
class Watcher : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildPolished: {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType() && shows_placeholder(child))
                    keep_placeholder(static_cast<QWidget*>(child));
                break;
            }
            case QEvent::PaletteChange:
                if (!watched->isWidgetType())
                    break;
                if (watched->property(kPaletteProperty).isValid())
                    keep_palette(static_cast<QWidget*>(watched));
                else if (shows_placeholder(watched))
                    keep_placeholder(static_cast<QWidget*>(watched));
                break;
            default:
                break;
        }
        focus_ring_event(watched, event);
        return false;
    }
};

void watch_application() {
    static QPointer<Watcher> watcher;
    if (watcher || !qApp)
        return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace

QWidget* themed_window_of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kInstalledProperty).isValid())
            return const_cast<QWidget*>(w);
        if (w->isWindow() && built_by_qt(w))
            return nullptr;
    }
    return nullptr;
}

QColor color(Role role) {
    return QColor::fromRgba(entry(role).argb);
}

QString name(Role role) {
    return color(role).name().toUpper();
}

QString key(Role role) {
    return QLatin1String(entry(role).key);
}

std::optional<Role> role_of(const QString& colour) {
    const QColor c(colour.trimmed());
    if (!c.isValid())
        return std::nullopt;
    for (int i = 0; i < int(std::size(kColours)); ++i)
        if (kColours[i].argb == c.rgba())
            return static_cast<Role>(i);
    return std::nullopt;
}

QString family(Family family) {
    switch (family) {
        case Family::yahei:
            return QStringLiteral("Microsoft YaHei");
        case Family::system_ui:
            return QStringLiteral(".AppleSystemUIFont");
        case Family::roboto:
            return QStringLiteral("Roboto");
        case Family::segoe_ui:
            return QStringLiteral("Segoe UI");
    }
    return QString();
}

QString sheet(const QStringList& names, const QVariantMap& values) {
    QString text;
    for (const QString& name : names)
        text += read_sheet(name) + QLatin1Char('\n');
    return fill(text, values);
}

void install(QWidget* window, const QStringList& names, const QVariantMap& values) {
    watch_application();
    QPalette p = window->palette();
    for (const QPalette::ColorGroup group : kGroups)
        p.setColor(group, QPalette::PlaceholderText, color(Role::placeholder));
    window->setProperty(kPaletteProperty, p);
    window->setPalette(p);
    window->setProperty(kInstalledProperty, names);
    window->setStyleSheet(sheet(names, values));
    keep_palette(window);
    // The fields polished before the sheet came; those after it are met as they are polished.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (shows_placeholder(w))
            keep_placeholder(w);
}

void install_application(QApplication* app) {
    app->setStyleSheet(sheet({QStringLiteral("application")}));
}

void set_property(QWidget* widget, const char* property, const QVariant& value) {
    if (widget->property(property) == value)
        return;
    widget->setProperty(property, value);
    // A polished widget keeps the rules it matched until it is polished again.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    QList<QWidget*> affected = widget->findChildren<QWidget*>();
    affected.prepend(widget);
    for (QWidget* w : affected) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    widget->update();
}

void set_own_sheet(QWidget* widget, const QString& name, const QVariantMap& values) {
    QVariantMap all = values;
    all.insert(QStringLiteral("self"), own_selector(widget));
    widget->setProperty(kOwnSheetProperty, name);
    widget->setStyleSheet(sheet({name}, all));
}

}  // namespace theme
