#pragma once
// The sales import wizard's pages and buttons without its window: the state (ImportState), the page it
// shows, the Next/Back/Journal/Recommencer rules and what each button may do. The window implements
// the steps (checks, pre-import, currency step, validation) and shows what this class says.

#include "importer/ImpTypes.h"

#include <QString>

enum TImpStates { isWelcome, isPreimporting, isPreimported, isAskCurrencies, isPreview, isBeforeValidate, isFinished };

enum class TSalesWizardPage { pgWelcome, pgProgress, pgCompteRendu, pgCurrencies, pgPreview, pgValidate, pgFinished, pgLogs };

// What the buttons look like after a page change.
struct TSalesWizardButtons
{
    bool backEnabled = false;
    bool nextEnabled = false;
    bool cancelVisible = false;
    bool finishEnabled = false;
    bool journalVisible = false;
    bool recommencerVisible = false;
    bool previewVisible = false; // the preview page is reachable only in isPreview
    bool operator==(const TSalesWizardButtons &) const = default;
};

// The work behind Next, done by the window.
class ISalesWizardSteps
{
public:
    virtual ~ISalesWizardSteps() = default;
    // The choice checks of the first page, in order; false after showing the failing one's message.
    virtual bool checkChoices() = 0;
    // False (after "Aucun fichier à traiter") when the file list is empty.
    virtual bool hasFiles() = 0;
    // The pre-import; an exception leaves the wizard on the progress page.
    virtual impProcessResultStatus preImport() = 0;
    // The currency step's listing: true when the currencies page is needed.
    virtual bool listCurrencies() = 0;
    virtual void storeRates() = 0;
    // The validation; false after a failure (reported and rolled back).
    virtual bool validate() = 0;
};

class TSalesWizardState
{
public:
    explicit TSalesWizardState(TImpStates state = isWelcome, bool journalShown = false)
        : m_state(state), m_journal(journalShown)
    {
    }
    TImpStates state() const { return m_state; }
    bool journalShown() const { return m_journal; }
    TSalesWizardPage page() const;
    static TSalesWizardPage pageOf(TImpStates state);
    static QString titleOf(TSalesWizardPage page);
    TSalesWizardButtons buttons() const;

    // Next: the checks and work of the current state, then the page of the (new) state. Exceptions of
    // the steps travel on, the state as the rules leave it.
    void next(ISalesWizardSteps &steps);
    void back();
    void showJournal() { m_journal = true; }
    void restart(); // "Recommencer": the first page
    void showPreview(); // double click on a file of the summary

private:
    TImpStates m_state = isWelcome;
    bool m_journal = false;
};
