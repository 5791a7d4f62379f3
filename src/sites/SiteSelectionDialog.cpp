/*
 * Lists every site rule in a table with a tick box per row. The user can tick, sort, test
 * connection speeds, edit a site's speed limits or rule, and run a health check; on 确定 the ticked
 * ids are written to the settings. The speed test and SiteCheckRun never hold the dialog itself:
 * they reach it through a shared DialogLink, which forwards each call to the window's thread and
 * drops it once the destructor has detached the link. Check results are kept in m_checks by site
 * id, so the detail pane can show the last check of whichever row is current.
 */
#include "sites/SiteSelectionDialog.h"

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/WindowThread.h"
#include "rules/RuleSet.h"
#include "rules/SiteSettings.h"
#include "sites/PlainText.h"
#include "sites/SiteRuleDialog.h"
#include "sites/SiteSpeedDialog.h"
#include "store/SiteRules.h"
#include "store/SqliteTable.h"
#include "workers/SiteCheck.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace zvrd {

// Links a speed test to its dialog. Every call runs on the window's thread, where the dialog
// lives and dies, so a closed dialog is never touched: its results are simply dropped.
class DialogLink : public SpeedTestTarget {
public:
    // Holds a raw pointer rather than a guarded one, so it depends on the dialog's destructor
    // calling detach() before the dialog is gone.
    explicit DialogLink(SiteSelectionDialog* dialog) : m_dialog(dialog) {}

    void detach() { m_dialog = nullptr; } // on the window's thread, when the dialog goes

    // Returns an empty list when there is no application instance or the dialog has detached,
    // because in both cases nothing assigns sites.
    QList<SpeedTestSite> sites() override {
        QList<SpeedTestSite> sites;
        onWindowThread([&] {
            if (m_dialog)
                sites = m_dialog->sites();
        });
        return sites;
    }
    void setSpeedText(RuleId site, const QString& text) override {
        onWindowThread([&] {
            if (m_dialog)
                m_dialog->setSpeedText(site, text);
        });
    }
    void setStatusText(const QString& text) override {
        onWindowThread([&] {
            if (m_dialog)
                m_dialog->setStatusText(text);
        });
    }
    // Used by SiteCheckRun for each site's result; once the dialog has detached, the result is
    // dropped like every other forwarded call.
    void showCheck(const SiteCheckResult& result) {
        onWindowThread([&] {
            if (m_dialog)
                m_dialog->showCheck(result);
        });
    }
    void checkEnded(const QString& text) {
        onWindowThread([&] {
            if (m_dialog)
                m_dialog->checkEnded(text);
        });
    }

private:
    // With no QCoreApplication instance the work is skipped, so each forwarding method then does
    // nothing.
    template <typename F> void onWindowThread(F&& work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        runOnThreadOf(app, work);
    }

    // Null after detach(); every read happens inside work handed to the window's thread.
    SiteSelectionDialog* m_dialog;
};

namespace {

// Column indexes of the table. The kId item also carries the row's tick box, and the constructor's
// header labels and widths follow this order.
enum Column { kId = 0, kName = 1, kUrl = 2, kSpeed = 3, kLimit = 4, kHealth = 5 };

// The health check of the chosen sites, off the window's thread; each site's result reaches the
// dialog as it ends. Closing the dialog stops it at each site's next step.
class SiteCheckRun : public Task {
public:
    // Holds its own rules and a share of the link, so the link stays alive for as long as the run
    // does, even after the dialog has closed.
    SiteCheckRun(SiteRuleList rules, std::shared_ptr<DialogLink> link)
        : Task(Ownership::Detached), m_rules(std::move(rules)), m_link(std::move(link)) {}

protected:
    // Each site's result is forwarded as checkSites reports it. The summary counts results whose
    // ok() is false: 5 results with 2 failures give the second text with 5 and 2, and 0 failures
    // give the first text with 5.
    void run() override {
        const QList<SiteCheckResult> results =
            checkSites(m_rules, QString(), true,
                       [this](const SiteCheckResult& result) { m_link->showCheck(result); });
        const auto failed = std::count_if(results.begin(), results.end(),
                                          [](const SiteCheckResult& r) { return !r.ok(); });
        m_link->checkEnded(failed == 0
                               ? QStringLiteral("检查完成：%1 个站点全部正常。").arg(results.size())
                               : QStringLiteral("检查完成：%1 个站点中有 %2 个出了问题。")
                                     .arg(results.size())
                                     .arg(failed));
    }
    // A failed run also ends through checkEnded, so the dialog clears m_checking and enables its
    // check button again.
    void reportError(const QString& text) override { m_link->checkEnded(errorStatusText(text)); }

private:
    SiteRuleList m_rules;
    std::shared_ptr<DialogLink> m_link;
};

// One line per step, then what it fetched and captured.
QString checkDetailText(const SiteCheckResult& result) {
    // The header line holds the site name, status, check time to the minute and total
    // milliseconds. The reason follows only for a failed check, then one line per step, whose
    // detail lines are indented by two full-width spaces.
    QStringList lines;
    lines << QStringLiteral("%1：%2（%3 检查，用时 %4 毫秒）")
                 .arg(result.siteName, result.status(),
                      QDateTime::fromSecsSinceEpoch(result.checkedAt)
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                 .arg(result.elapsedMs);
    if (!result.ok())
        lines << result.reason();
    // Ok and Skipped have their own labels; every other outcome is shown as a failure.
    for (const CheckStepResult& step : result.steps) {
        lines << QStringLiteral("%1　%2 毫秒　%3")
                         .arg(checkStepName(step.step))
                         .arg(step.elapsedMs)
                         .arg(step.outcome == CheckOutcome::Ok        ? QStringLiteral("正常：")
                              : step.outcome == CheckOutcome::Skipped ? QStringLiteral("跳过：")
                                                                      : QStringLiteral("失败：")) +
                     stepReasonText(step);
        for (const QString& line : step.detail)
            lines << QStringLiteral("　　") + line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The link is made with this dialog at construction, so every speed test and check started from it
// shares that one link.
SiteSelectionDialog::SiteSelectionDialog(QWidget* parent, ConnectTimer timer)
    : QDialog(parent), m_timer(std::move(timer)), m_link(std::make_shared<DialogLink>(this)) {
    setWindowTitle(QStringLiteral("目标站选择"));
    m_list = new QTableWidget(0, 6, this);
    m_list->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("网站名称"),
                                       QStringLiteral("网站地址"), QStringLiteral("连接速度"),
                                       QStringLiteral("限速"), QStringLiteral("状态")});
    // Starting pixel widths in kId..kHealth order; the last column then stretches with the dialog.
    const int widths[] = {58, 90, 122, 110, 120, 100};
    for (int c = 0; c < 6; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; a double click opens the speed-limit editor instead.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->setVisible(false);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(20);
    m_list->setWordWrap(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setSectionsClickable(true);
    // Section -1 shows no indicator. This matches m_sortColumn starting at -1, so the first click
    // on any column sorts it ascending.
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // unsorted until a click
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SiteSelectionDialog::sortByColumn);

    // The last check of the chosen site: each step, and with a check run here what it fetched.
    m_checkDetail = new QPlainTextEdit(this);
    m_checkDetail->setReadOnly(true);
    m_checkDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_checkDetail->setPlaceholderText(QStringLiteral("选中一个站点，这里显示它上次检查的每一步。"));
    // The slot receives only the new row. A row of -1, with no current cell, clears the detail
    // pane.
    connect(m_list, &QTableWidget::currentCellChanged, this,
            [this](int row) { showCheckDetail(row); });
    m_checkButton = new QPushButton(QStringLiteral("检查站点"), this);
    m_checkButton->setAutoDefault(false);
    m_checkButton->setToolTip(QStringLiteral(
        "依次试一试搜索、信息页、目录、第一章和最后一章（有勾选时只检查勾选的站点）"));
    connect(m_checkButton, &QPushButton::clicked, this, &SiteSelectionDialog::startCheck);

    // Commands, so buttons: each click does it again.
    m_selectAllButton = new QPushButton(QStringLiteral("全选"), this);
    m_invertButton = new QPushButton(QStringLiteral("反选"), this);
    for (QPushButton* b : {m_selectAllButton, m_invertButton})
        b->setAutoDefault(false);
    connect(m_selectAllButton, &QPushButton::clicked, this, [this] { selectAll(); });
    connect(m_invertButton, &QPushButton::clicked, this, [this] { invertSelection(); });

    m_speedTestButton = new QPushButton(QStringLiteral("连接速度测试"), this);
    m_speedTestButton->setAutoDefault(false);
    connect(m_speedTestButton, &QPushButton::clicked, this, &SiteSelectionDialog::startSpeedTest);
    m_speedLimitButton = new QPushButton(QStringLiteral("限速设置…"), this);
    m_speedLimitButton->setAutoDefault(false);
    // With no current row, currentRow() is -1, which editSpeedLimit ignores.
    connect(m_speedLimitButton, &QPushButton::clicked, this,
            [this] { editSpeedLimit(m_list->currentRow()); });
    connect(m_list, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { editSpeedLimit(row); });
    m_ruleButton = new QPushButton(QStringLiteral("规则设置…"), this);
    m_ruleButton->setAutoDefault(false);
    connect(m_ruleButton, &QPushButton::clicked, this, [this] { editRule(m_list->currentRow()); });
    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    // Only 确定 is a default button; every other button has autoDefault off, so Enter accepts the
    // dialog instead of clicking one of them.
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(
        QStringLiteral("如果连接速度为负值或大于3秒，则说明目标站访问速度过慢，建议取消选择。"),
        status);
    // Plain text, so site names and error messages put here are never read as rich text.
    m_statusLabel->setTextFormat(Qt::PlainText);
    status->addWidget(m_statusLabel, 1);

    // Laid out rather than placed, so a larger font or screen scale grows the dialog with it.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 4);
    body->addWidget(m_list, 3);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(m_checkDetail, 1);
    auto* checkSide = new QVBoxLayout;
    checkSide->addWidget(m_checkButton);
    checkSide->addStretch();
    checkRow->addLayout(checkSide);
    body->addLayout(checkRow, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_selectAllButton);
    buttons->addWidget(m_invertButton);
    buttons->addSpacing(8);
    for (QPushButton* b :
         {m_speedTestButton, m_speedLimitButton, m_ruleButton, m_okButton, m_cancelButton})
        buttons->addWidget(b);
    // Items so far are 全选 (0), 反选 (1), the spacing (2), then the speed test, limit and rule
    // buttons (3 to 5). A stretch at 6 goes just before 确定 and pushes 确定 and 取消 to the right edge.
    buttons->insertStretch(6);
    body->addLayout(buttons);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addLayout(body, 1);
    whole->addWidget(status);
    // The design's size (wider for the speeds in milliseconds) is where it starts.
    resize(std::max(640, sizeHint().width()), std::max(432, sizeHint().height()));

    // Runs last because it fills the table and calls showCheck, which needs the table, the detail
    // pane and m_checks in place.
    loadSites();
}

// Cancels a running check first, then detaches the link. Anything the run or a speed test still
// sends afterwards finds a null dialog and is dropped; no speed test is held here to cancel.
SiteSelectionDialog::~SiteSelectionDialog() {
    if (m_checkRun)
        m_checkRun->cancel();
    m_link->detach();
}

void SiteSelectionDialog::loadSites() {
    // The stored value ends each id with ",", so the split also yields an empty last piece.
    const QStringList pieces = readSelectionSetting().split(QLatin1Char(','));
    try {
        applySpeedLimits(); // the limits shown are those every site's limiter has
        for (const SiteEntry& site : siteEntries()) {
            const int row = m_list->rowCount();
            m_list->insertRow(row);
            auto* caption = new QTableWidgetItem(site.id.text());
            caption->setFlags(caption->flags() | Qt::ItemIsUserCheckable);
            // An invalid id is never ticked, even if its text matches a piece such as the empty
            // one after the last comma.
            const bool ticked = site.id.isValid() && pieces.contains(site.id.text());
            caption->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
            m_list->setItem(row, kId, caption);
            m_list->setItem(row, kName, new QTableWidgetItem(site.name));
            m_list->setItem(row, kUrl, new QTableWidgetItem(site.url));
            m_list->setItem(row, kSpeed, new QTableWidgetItem(QStringLiteral("未知")));
            // ruleOfRow reads the id, name and url items, which this row has just been given.
            m_list->setItem(row, kLimit, new QTableWidgetItem(siteSpeedText(ruleOfRow(row))));
            m_list->setItem(row, kHealth, new QTableWidgetItem(QStringLiteral("未检查")));
        }
        // Stored last checks go through showCheck, so rows and m_checks start as if those checks
        // had just ended. A SqliteException anywhere in the block keeps the rows inserted so far
        // and shows an error box.
        const QHash<RuleId, SiteCheckResult> checks = lastChecks(loadSiteRules());
        for (const SiteCheckResult& check : checks)
            showCheck(check);
    } catch (const SqliteException& e) {
        plainMessage(this, QMessageBox::Critical, windowTitle(), e.message());
    }
}

// Only id, name and url are filled; every other field keeps its default. The speed-limit functions
// use the url and name, while editRule loads the whole stored rule instead.
SiteRule SiteSelectionDialog::ruleOfRow(int row) const {
    SiteRule rule;
    rule.id = RuleId::fromText(m_list->item(row, kId)->text());
    rule.siteName = m_list->item(row, kName)->text();
    rule.siteUrl = m_list->item(row, kUrl)->text();
    return rule;
}

void SiteSelectionDialog::editSpeedLimit(int row) {
    if (row < 0 || row >= m_list->rowCount())
        return;
    const SiteRule rule = ruleOfRow(row);
    // When the speed dialog keeps nothing, neither the list nor the status changes.
    if (!runSiteSpeedDialog(rule, this))
        return;
    // Sites of one server share their limits.
    for (int r = 0; r < m_list->rowCount(); ++r)
        m_list->item(r, kLimit)->setText(siteSpeedText(ruleOfRow(r)));
    setStatusText(QStringLiteral("已保存%1的限速。").arg(rule.siteName));
}

void SiteSelectionDialog::editRule(int row) {
    if (row < 0 || row >= m_list->rowCount())
        return;
    // The rule editor needs every field, so the stored rule with the row's id is looked up. If
    // none matches, nothing opens and nothing is shown.
    const RuleId id = RuleId::fromText(m_list->item(row, kId)->text());
    try {
        for (const SiteRule& rule : loadSiteRules()) {
            if (rule.id != id)
                continue;
            if (runSiteRuleDialog(rule, this))
                setStatusText(QStringLiteral("已保存%1的规则设置。").arg(rule.siteName));
            return;
        }
    } catch (const SqliteException& e) {
        plainMessage(this, QMessageBox::Critical, windowTitle(), e.message());
    }
}

// Rows with ids 3 and 7 ticked, in that display order, give "3,7,"; with none ticked the value is
// empty.
QString SiteSelectionDialog::selectionValue() const {
    QString value;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* caption = m_list->item(row, kId);
        // Rows without an item in the id column are skipped rather than dereferenced.
        if (caption && caption->checkState() == Qt::Checked)
            value += caption->text() + QLatin1Char(',');
    }
    return value;
}

// Changes only the ticks shown; nothing is stored until the dialog is accepted.
void SiteSelectionDialog::selectAll() {
    for (int row = 0; row < m_list->rowCount(); ++row)
        m_list->item(row, kId)->setCheckState(Qt::Checked);
}

void SiteSelectionDialog::invertSelection() {
    for (int row = 0; row < m_list->rowCount(); ++row) {
        QTableWidgetItem* caption = m_list->item(row, kId);
        caption->setCheckState(caption->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void SiteSelectionDialog::startSpeedTest() {
    if (m_list->rowCount() == 0)
        return;
    // Needs at least one row. The test reads the sites and reports speeds and status through the
    // link, not through this dialog directly.
    startDetached<SpeedTest>(m_link, m_timer); // results go through the link
}

// A click on the current column flips the direction; a click on another column starts ascending.
// Two clicks on 网站名称 sort it ascending, then descending.
void SiteSelectionDialog::sortByColumn(int column) {
    m_sortDescending = column == m_sortColumn ? !m_sortDescending : false;
    m_sortColumn = column;
    std::vector<std::vector<QTableWidgetItem*>> rows;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        std::vector<QTableWidgetItem*> items;
        for (int c = 0; c < m_list->columnCount(); ++c)
            items.push_back(m_list->takeItem(row, c));
        rows.push_back(std::move(items));
    }
    // By text, letter case ignored, empty texts last; the second click reverses it all.
    auto ascending = [column](const std::vector<QTableWidgetItem*>& a,
                              const std::vector<QTableWidgetItem*>& b) {
        const QString ta = a[static_cast<size_t>(column)]->text();
        const QString tb = b[static_cast<size_t>(column)]->text();
        // An empty text sorts after any non-empty one. The result is true only when the second
        // text is the empty one.
        if (ta.isEmpty() != tb.isEmpty())
            return tb.isEmpty();
        return QString::compare(ta, tb, Qt::CaseInsensitive) < 0;
    };
    // A stable sort keeps tied rows in their current order. Descending is the ascending order
    // reversed, ties and empties included: "b", "", "A" sort to "A", "b", "" and then to "", "b",
    // "A".
    std::stable_sort(rows.begin(), rows.end(), ascending);
    if (m_sortDescending)
        std::reverse(rows.begin(), rows.end());
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        for (int c = 0; c < m_list->columnCount(); ++c)
            m_list->setItem(row, c, rows[static_cast<size_t>(row)][static_cast<size_t>(c)]);
    }
    m_list->horizontalHeader()->setSortIndicator(column, m_sortDescending ? Qt::DescendingOrder
                                                                          : Qt::AscendingOrder);
}

void SiteSelectionDialog::startCheck() {
    // Only one check runs at a time; further clicks are ignored until checkEnded.
    if (m_checking)
        return;
    SiteRuleList rules;
    try {
        const SiteRuleList all = loadSiteRules();
        // SkipEmptyParts drops the empty piece after the last comma. An empty list means nothing
        // is ticked, and then every stored rule is checked.
        const QStringList ticked = selectionValue().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const SiteRule& rule : all) {
            if (ticked.isEmpty() || ticked.contains(rule.id.text()))
                rules.append(rule);
        }
    } catch (const SqliteException& e) {
        plainMessage(this, QMessageBox::Critical, windowTitle(), e.message());
        return;
    }
    // With no stored rules nothing starts, and the button stays enabled.
    if (rules.isEmpty())
        return;
    m_checking = true;
    m_checkButton->setEnabled(false);
    // Rows whose id belongs to a checked rule show that they are being checked until showCheck
    // replaces the text.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        for (const SiteRule& rule : rules) {
            if (m_list->item(row, kId)->text() == rule.id.text())
                m_list->item(row, kHealth)->setText(QStringLiteral("检查中……"));
        }
    }
    setStatusText(QStringLiteral("正在检查 %1 个站点……").arg(rules.size()));
    // The dialog keeps only the guarded pointer, for cancelling in the destructor; results come
    // back solely through the link.
    m_checkRun = new SiteCheckRun(std::move(rules), m_link); // results via the link
    m_checkRun->start();
}

void SiteSelectionDialog::showCheck(const SiteCheckResult& result) {
    // A newer result for the same site replaces the older one.
    m_checks.insert(result.siteId, result);
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (m_list->item(row, kId)->text() != result.siteId.text())
            continue;
        QTableWidgetItem* item = m_list->item(row, kHealth);
        item->setText(QStringLiteral("%1 %2").arg(
            result.status(),
            QDateTime::fromSecsSinceEpoch(result.checkedAt).toString(QStringLiteral("MM-dd"))));
        item->setToolTip(
            plainToolTip(result.ok() ? QStringLiteral("每一步都正常") : result.reason()));
        // Red marks a failed check; a passing one uses the palette's normal text colour.
        item->setForeground(result.ok() ? palette().text() : QBrush(Qt::red));
        // The detail pane is refreshed only when the result belongs to the current row.
        if (row == m_list->currentRow())
            showCheckDetail(row);
    }
}

// Called once per run, after success or error, so the button can start the next check.
void SiteSelectionDialog::checkEnded(const QString& text) {
    m_checking = false;
    m_checkButton->setEnabled(true);
    setStatusText(text);
}

void SiteSelectionDialog::showCheckDetail(int row) {
    if (row < 0 || row >= m_list->rowCount()) {
        m_checkDetail->clear();
        return;
    }
    // A site with no check so far gets empty text, which brings back the placeholder.
    const auto found = m_checks.constFind(RuleId::fromText(m_list->item(row, kId)->text()));
    m_checkDetail->setPlainText(found == m_checks.constEnd() ? QString() : checkDetailText(*found));
}

QString SiteSelectionDialog::statusText() const {
    return m_statusLabel->text();
}

// Built fresh from the table on each call, in display order, so sorting before a test changes the
// order the test receives.
QList<SpeedTestSite> SiteSelectionDialog::sites() const {
    QList<SpeedTestSite> sites;
    for (int row = 0; row < m_list->rowCount(); ++row)
        sites.append({RuleId::fromText(m_list->item(row, kId)->text()),
                      m_list->item(row, kName)->text(), m_list->item(row, kUrl)->text()});
    return sites;
}

// Every row with that id gets the text; an id with no row changes nothing.
void SiteSelectionDialog::setSpeedText(RuleId site, const QString& text) {
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (m_list->item(row, kId)->text() == site.text())
            m_list->item(row, kSpeed)->setText(text);
    }
}

void SiteSelectionDialog::setStatusText(const QString& text) {
    m_statusLabel->setText(text);
}

// Returns true when the dialog is cancelled; false only when writing the selection fails.
bool runSiteSelectionDialog(QWidget* parent, ConnectTimer timer) {
    SiteSelectionDialog dialog(parent, std::move(timer));
    if (dialog.exec() != QDialog::Accepted)
        return true; // cancelled: nothing is written
    if (settings().save(SettingKey::SelectedSites, dialog.selectionValue()))
        return true;
    plainMessage(parent, QMessageBox::Critical, dialog.windowTitle(),
                 QStringLiteral("无法写入配置文件：%1").arg(configIniPath()));
    return false;
}

} // namespace zvrd
