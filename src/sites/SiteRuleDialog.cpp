/*
 * Edits the settings of one site that a rule file does not carry: paging patterns, request
 * headers, cookie and health-check fields. editedRule overlays the widgets on a copy of the given
 * rule, problem validates that result, and save writes it to four stores. A try-out validates the
 * same edits, then runs a detached background task whose text result returns through a shared
 * string and showTrial. The destructor cancels a try-out still running.
 */
#include "sites/SiteRuleDialog.h"

#include "rules/SiteSettings.h"

#include "core/ChapterText.h"
#include "rules/Extractors.h"
#include "rules/PatternNotation.h"
#include "sites/DialogSaving.h"
#include "store/SiteChecks.h"
#include "store/SiteRules.h"
#include "store/SqliteTable.h"
#include "workers/SiteCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace zvrd {
namespace {

// The values must match the order of the three items added to m_refererMode.
enum RefererMode { kNoReferer, kFixedReferer, kLinkingPage };

// What a try-out shows of a chapter list: its size, the first chapters and the last ones.
QString listSummary(const ChapterList& list) {
    if (list.count == 0)
        return QStringLiteral("没有读到章节目录。");
    QString text = QStringLiteral("共 %1 章").arg(list.count);
    if (!list.pageUrl.isEmpty())
        text += QStringLiteral("（读自 %1）").arg(list.pageUrl);
    text += QLatin1Char('\n');
    constexpr int kHead = 10;
    constexpr int kTail = 3;
    // Shows at most 13 lines. Example, 20 chapters: chapters 1–10, then "……" with i jumped to 17,
    // then chapters 18–20. With 13 or fewer, all are listed; names and urls must hold count
    // entries.
    for (int i = 0; i < list.count; ++i) {
        if (i == kHead && list.count > kHead + kTail) {
            text += QStringLiteral("……\n");
            i = list.count - kTail;
        }
        text += QStringLiteral("%1  %2  %3\n").arg(i + 1).arg(list.names[i], list.urls[i]);
    }
    return text;
}

QString chapterSummary(const QString& html) {
    if (html.isEmpty())
        return QStringLiteral("没有读到章节正文。");
    const QString text = chapterParagraphs(html).join(QLatin1Char('\n'));
    // The count is the length of the joined paragraphs, the line breaks between them included.
    return QStringLiteral("正文 %1 字：\n%2").arg(text.size()).arg(text);
}

// A try-out as the health check tells it: what failed and why (the field, the status), what
// was fetched and captured; when everything went through, what was read.
QString trialSummary(const TryOut& tried, bool list) {
    QString failed;
    QString steps;
    // Only the first failing step goes into failed; the output then opens with it, a blank line
    // and every step with indented details. Without a failure, the list or chapter summary
    // replaces that opening.
    for (const CheckStepResult& step : tried.steps) {
        const QString line = checkStepName(step.step) + QStringLiteral("：") + step.reason;
        if (!step.ok() && failed.isEmpty())
            failed = line + QLatin1Char('\n');
        steps += line + QLatin1Char('\n');
        for (const QString& detail : step.detail)
            steps += QStringLiteral("  ") + detail + QLatin1Char('\n');
    }
    if (!failed.isEmpty())
        return failed + QLatin1Char('\n') + steps;
    return (list ? listSummary(tried.list) : chapterSummary(tried.chapter)) + QLatin1Char('\n') +
           steps;
}

} // namespace

SiteRuleDialog::SiteRuleDialog(const SiteRule& rule, QWidget* parent)
    : QDialog(parent), m_rule(rule) {
    setWindowTitle(QStringLiteral("规则设置：%1").arg(rule.siteName));
    m_chapterNext = new QLineEdit(rule.chapterNextPage, this);
    m_chapterNext->setPlaceholderText(QStringLiteral("章节分页时下一页的地址，第 1 组"));
    m_listNext = new QLineEdit(rule.directoryNextPage, this);
    m_listNext->setPlaceholderText(QStringLiteral("目录分页时下一页的地址，第 1 组"));
    m_distinct = new QCheckBox(QStringLiteral("目录中重复的章节地址只保留最后一处"), this);
    m_distinct->setChecked(rule.distinctLinks);
    m_userAgent = new QLineEdit(rule.userAgent, this);
    m_userAgent->setPlaceholderText(QStringLiteral("留空：用程序自带的"));
    m_refererMode = new QComboBox(this);
    m_refererMode->addItems(
        {QStringLiteral("不发送"), QStringLiteral("固定地址"), QStringLiteral("链接所在的页面")});
    // Link mode wins over a stored referer, whose text stays in the field as the fallback address
    // the placeholder describes.
    m_refererMode->setCurrentIndex(rule.refererFromLink     ? kLinkingPage
                                   : rule.referer.isEmpty() ? kNoReferer
                                                            : kFixedReferer);
    m_referer = new QLineEdit(rule.referer, this);
    m_referer->setPlaceholderText(QStringLiteral("http://…"));
    auto showReferer = [this] {
        const int mode = m_refererMode->currentIndex();
        m_referer->setEnabled(mode != kNoReferer);
        m_referer->setPlaceholderText(
            mode == kLinkingPage ? QStringLiteral("不知链接所在页面时发送的地址（留空：网站首页）")
                                 : QStringLiteral("http://…"));
    };
    connect(m_refererMode, &QComboBox::currentIndexChanged, this, showReferer);
    // Called once directly so the field's initial state matches the initial mode.
    showReferer();
    m_headers = new QPlainTextEdit(rule.extraHeaders, this);
    m_headers->setPlaceholderText(QStringLiteral("每行一个，如 Accept-Language: zh-CN"));
    m_headers->setFixedHeight(56);
    m_cookie = new QLineEdit(this);
    m_cookie->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_cookie->setPlaceholderText(QStringLiteral("从浏览器复制；只存在本机，不随规则导出"));
    // The cookie is read from the store rather than from rule.cookie.
    try {
        m_cookie->setText(siteCookie(rule));
    } catch (const SqliteException&) {
        // An old library without cookies shows none.
    }

    m_checkWord = new QLineEdit(rule.checkKeyword, this);
    m_checkWord->setPlaceholderText(QStringLiteral("检查站点时搜索的书名（留空：凡人修仙传）"));
    m_checkPage = new QLineEdit(rule.checkInfoPageUrl, this);
    m_checkPage->setPlaceholderText(QStringLiteral("没有搜索时，检查从这本书的信息页开始"));

    auto* refererRow = new QHBoxLayout;
    refererRow->addWidget(m_refererMode);
    refererRow->addWidget(m_referer, 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("章节下一页："), m_chapterNext);
    form->addRow(QStringLiteral("目录下一页："), m_listNext);
    form->addRow(QString(), m_distinct);
    form->addRow(QStringLiteral("User-Agent："), m_userAgent);
    form->addRow(QStringLiteral("Referer："), refererRow);
    form->addRow(QStringLiteral("其他请求头："), m_headers);
    form->addRow(QStringLiteral("Cookie："), m_cookie);
    form->addRow(QStringLiteral("检查用书名："), m_checkWord);
    form->addRow(QStringLiteral("检查用信息页："), m_checkPage);

    auto* trial = new QGroupBox(QStringLiteral("试一试（用上面的设置，不必先保存）"), this);
    m_trialAddress = new QLineEdit(rule.siteUrl, trial);
    m_listButton = new QPushButton(QStringLiteral("读目录"), trial);
    m_chapterButton = new QPushButton(QStringLiteral("读章节"), trial);
    // Neither try-out button acts as an auto-default, so Enter does not start a fetch.
    for (QPushButton* button : {m_listButton, m_chapterButton})
        button->setAutoDefault(false);
    connect(m_listButton, &QPushButton::clicked, this, [this] { startTrial(Trial::ChapterList); });
    connect(m_chapterButton, &QPushButton::clicked, this, [this] { startTrial(Trial::Chapter); });
    m_trialOutput = new QPlainTextEdit(trial);
    m_trialOutput->setReadOnly(true);
    m_trialOutput->setPlaceholderText(
        QStringLiteral("填入目录页或章节页的地址，读出的内容显示在这里。"));
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(new QLabel(QStringLiteral("地址："), trial));
    addressRow->addWidget(m_trialAddress, 1);
    addressRow->addWidget(m_listButton);
    addressRow->addWidget(m_chapterButton);
    auto* trialLayout = new QVBoxLayout(trial);
    trialLayout->addLayout(addressRow);
    trialLayout->addWidget(m_trialOutput, 1);

    QDialogButtonBox* buttons = dialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(trial, 1);
    layout->addWidget(buttons);
    resize(620, 560);
}

SiteRuleDialog::~SiteRuleDialog() {
    // The task is detached, so closing the dialog must stop it explicitly.
    if (m_trial)
        m_trial->cancel();
}

SiteRule SiteRuleDialog::editedRule() const {
    // Copying m_rule keeps the id and every rule-file field; only the dialog's fields are
    // replaced, trimmed.
    SiteRule rule = m_rule;
    rule.chapterNextPage = m_chapterNext->text().trimmed();
    rule.directoryNextPage = m_listNext->text().trimmed();
    rule.distinctLinks = m_distinct->isChecked();
    rule.userAgent = m_userAgent->text().trimmed();
    const int mode = m_refererMode->currentIndex();
    rule.refererFromLink = mode == kLinkingPage;
    // The referer text is dropped only in no-referer mode; link mode keeps it as a fallback.
    rule.referer = mode == kNoReferer ? QString() : m_referer->text().trimmed();
    rule.extraHeaders = m_headers->toPlainText().trimmed();
    rule.checkKeyword = m_checkWord->text().trimmed();
    rule.checkInfoPageUrl = m_checkPage->text().trimmed();
    rule.cookie = editedCookie();
    return rule;
}

QString SiteRuleDialog::editedCookie() const {
    return m_cookie->text().trimmed();
}

QString SiteRuleDialog::problem() const {
    const SiteRule rule = editedRule();
    // Problems are reported in this order, and only the first non-empty one.
    for (const QString& problem : {nextPagePatternProblem(rule.chapterNextPage),
                                   nextPagePatternProblem(rule.directoryNextPage),
                                   requestHeadersProblem(rule, editedCookie())}) {
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

bool SiteRuleDialog::save(QString* why) {
    *why = problem();
    if (!why->isEmpty())
        return false;
    const SiteRule rule = editedRule();
    // The writes run in order; an exception from any stops the rest, and its message becomes why.
    try {
        setSitePaging({rule.id, rule.chapterNextPage, rule.directoryNextPage, rule.distinctLinks});
        setSiteRequestHeaders(rule);
        setSiteCookie(rule, editedCookie());
        setSiteCheckRow({rule.id, rule.checkKeyword, rule.checkInfoPageUrl});
        return true;
    } catch (const SqliteException& e) {
        *why = e.message();
        return false;
    }
}

void SiteRuleDialog::showTrial(const QString& text) {
    m_trialOutput->setPlainText(text);
    m_listButton->setEnabled(true);
    m_chapterButton->setEnabled(true);
    // Both buttons come back on here, whether the text is a result or a validation problem.
    emit trialFinished();
}

void SiteRuleDialog::startTrial(Trial trial) {
    const QString address = m_trialAddress->text().trimmed();
    // Invalid edits are shown in the output and nothing is fetched.
    if (const QString why = problem(); !why.isEmpty()) {
        showTrial(why);
        return;
    }
    // The try-out fetches with the dialog's headers and cookie; nothing else does.
    const SiteRule rule = editedRule();
    m_listButton->setEnabled(false);
    m_chapterButton->setEnabled(false);
    m_trialOutput->setPlainText(QStringLiteral("正在读取 %1 ……").arg(address));
    // The lambda captures the rule by value and the result through a shared pointer, so the task
    // touches no widget and the string outlives whichever of the task and the dialog ends first.
    auto result = std::make_shared<QString>();
    // The task owns nothing of the dialog: closing the dialog cancels it, and it ends by itself.
    m_trial = new FunctionTask(
        [rule, address, trial, result] {
            try {
                *result = trial == Trial::ChapterList
                              ? trialSummary(tryChapterList(rule, address), true)
                              : trialSummary(tryChapter(rule, address), false);
            } catch (const std::exception& e) {
                *result = QString::fromLocal8Bit(e.what());
            }
        },
        {}, Task::Ownership::Detached);
    // With this as context, the connection ends with the dialog, so showTrial never runs on a
    // closed dialog.
    connect(m_trial, &Task::finished, this, [this, result] { showTrial(*result); });
    m_trial->start();
}

bool runSiteRuleDialog(const SiteRule& rule, QWidget* parent) {
    SiteRuleDialog dialog(rule, parent);
    return runUntilSaved(dialog, parent);
}

} // namespace zvrd
