/*
 * The administrator pages' shared source: a warning box that shows unless muted, and two fetch
 * helpers. Each helper picks its path once per call: the back-end client when one is set, the
 * store otherwise. Both end every failure the same way, with one warning of prefix plus message
 * and then an empty result.
 */
#include "ui/console/admin_page.h"

#include "core/api_client.h"
#include "ui/common/dialogs.h"
#include "ui/console/console_widgets.h"

AdminSource::AdminSource(Database* db_, APIClient* api_, QWidget* window)
    : db(db_), api(api_), window_(window) {}

void AdminSource::warn(const QString& message) const {
    if (mute_warnings)
        return;
    dialogs::warning(window_, QStringLiteral("提示"), message);
}

std::optional<QVariantList> AdminSource::fetch_list(const QString& failure_prefix,
                                                    const std::function<ApiResult()>& remote,
                                                    const std::function<QVariantList()>& local) const {
    QVariantList rows;
    QString error;
    if (api) {
        const ApiResult r = remote();
        // A successful reply hands back its items as they are. A failed one never falls back to
        // the store, because only the client's presence decides the path.
        if (r.ok)
            return r.items();
        error = r.message();
    } else {
        // try_store runs the read and gives back its error text. An empty text counts as success,
        // so rows is returned only then.
        error = console_ui::try_store([&] { rows = local(); });
        if (error.isEmpty())
            return rows;
    }
    warn(failure_prefix + error);
    return std::nullopt;
}

bool AdminSource::fetch_rows(const QString& failure_prefix, const QStringList& fields,
                             const std::function<ApiResult()>& remote,
                             const std::function<void(const RowValues&)>& local, const RowValues& row) const {
    QString error;
    if (api) {
        const ApiResult r = remote();
        if (r.ok) {
            // visit_items hands each item's values of `fields` to `row` as they come off the
            // reply. Only a failed reply reaches the warning below.
            r.visit_items(fields, row);
            return true;
        }
        error = r.message();
    } else {
        // Rows handed to `row` before a store error are not taken back. The false result tells the
        // caller to drop them.
        error = console_ui::try_store([&] { local(row); });
        if (error.isEmpty())
            return true;
    }
    warn(failure_prefix + error);
    return false;
}
