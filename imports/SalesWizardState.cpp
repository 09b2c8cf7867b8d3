/*
 * Decides which wizard page shows and what each button may do, from two values: the state and a
 * flag for the journal. Page and buttons are computed from them on request, so there is nothing to
 * keep in step. next() calls the window's steps and moves from the first page through the
 * pre-import, its summary and, when needed, the currencies to the validation. The preview lies
 * beside this path: showPreview() enters it and back() leaves it.
 */
#include "imports/SalesWizardState.h"

TSalesWizardPage TSalesWizardState::pageOf(TImpStates state)
{
    switch (state) {
    case isWelcome: return TSalesWizardPage::pgWelcome;
    case isPreimporting: return TSalesWizardPage::pgProgress;
    case isPreimported: return TSalesWizardPage::pgCompteRendu;
    case isAskCurrencies: return TSalesWizardPage::pgCurrencies;
    case isPreview: return TSalesWizardPage::pgPreview;
    case isBeforeValidate: return TSalesWizardPage::pgValidate;
    case isFinished: return TSalesWizardPage::pgFinished;
    }
    return TSalesWizardPage::pgWelcome;
}

QString TSalesWizardState::titleOf(TSalesWizardPage page)
{
    switch (page) {
    case TSalesWizardPage::pgWelcome: return QStringLiteral("Sélection du distributeur, du fichier et du filtre");
    case TSalesWizardPage::pgProgress: return QStringLiteral("Import en cours");
    case TSalesWizardPage::pgCompteRendu: return QStringLiteral("Synthèse du pré-import");
    case TSalesWizardPage::pgCurrencies: return QStringLiteral("Currencies");
    case TSalesWizardPage::pgPreview: return QStringLiteral("Aperçu de l'import");
    case TSalesWizardPage::pgValidate: return QStringLiteral("Validation de l'import");
    case TSalesWizardPage::pgFinished: return QStringLiteral("Import terminé");
    case TSalesWizardPage::pgLogs: return QStringLiteral("Journal d'import");
    }
    return QString();
}

TSalesWizardPage TSalesWizardState::page() const
{
    // The journal covers the page without changing the state, so hiding it shows the same page
    // again.
    return m_journal ? TSalesWizardPage::pgLogs : pageOf(m_state);
}

TSalesWizardButtons TSalesWizardState::buttons() const
{
    // Taken from the page and not the state: with the journal over the finished page, Back is
    // enabled and can close it.
    const bool finishedPage = page() == TSalesWizardPage::pgFinished;
    TSalesWizardButtons b;
    b.previewVisible = m_state == isPreview;
    b.cancelVisible = !finishedPage;
    b.backEnabled = !finishedPage;
    b.nextEnabled = m_state != isFinished && m_state != isPreview && !m_journal;
    b.journalVisible = !m_journal && (m_state == isPreimporting || m_state == isPreimported || m_state == isAskCurrencies);
    b.recommencerVisible = finishedPage;
    b.finishEnabled = finishedPage;
    return b;
}

void TSalesWizardState::next(ISalesWizardSteps &steps)
{
    if (!buttons().nextEnabled)
        return;
    switch (m_state) {
    case isWelcome:
        if (!steps.checkChoices())
            return;
        // Set before the pre-import runs below, so an exception there leaves the progress state.
        m_state = isPreimporting;
        break;
    case isPreimported:
        // If listing throws, the assignment does not happen and the summary stays.
        m_state = steps.listCurrencies() ? isAskCurrencies : isBeforeValidate;
        break;
    case isAskCurrencies:
        steps.storeRates();
        m_state = isBeforeValidate;
        break;
    case isBeforeValidate:
        if (steps.validate())
            m_state = isFinished;
        break;
    // The progress state passes through here unchanged and runs the pre-import again below.
    default:
        break;
    }
    if (m_state != isPreimporting)
        return;
    // The change to the progress page: refused without files; an exception keeps the progress page
    // (Next runs the pre-import again, Back returns to the first page).
    if (!steps.hasFiles()) {
        m_state = isWelcome;
        return;
    }
    const impProcessResultStatus result = steps.preImport();
    if (result == prsOk) {
        m_state = isPreimported;
    } else {
        // The journal explains the failure first; Back then uncovers the first page.
        m_state = isWelcome;
        m_journal = true;
    }
}

void TSalesWizardState::back()
{
    if (m_journal) {
        m_journal = false;
        return;
    }
    switch (m_state) {
    case isPreimporting:
    case isPreimported: m_state = isWelcome; break;
    case isAskCurrencies:
    case isPreview:
    // The currencies step is not returned to directly: Next on the summary lists the currencies
    // again.
    case isBeforeValidate: m_state = isPreimported; break;
    default: break;
    }
}

void TSalesWizardState::restart()
{
    m_state = isWelcome;
    m_journal = false;
}

void TSalesWizardState::showPreview()
{
    m_state = isPreview;
    m_journal = false;
}
