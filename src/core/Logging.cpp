/*
 * Defines the categories Logging.h declares; QtWarningMsg enables warnings and worse by default,
 * so a category's debug and info messages show only once logging rules turn them on.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcCore, "zvrd.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "zvrd.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "zvrd.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRules, "zvrd.rules", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPages, "zvrd.pages", QtWarningMsg)
Q_LOGGING_CATEGORY(lcExport, "zvrd.export", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWorkers, "zvrd.workers", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSites, "zvrd.sites", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "zvrd.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCli, "zvrd.cli", QtWarningMsg)
