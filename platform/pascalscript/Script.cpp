/*
 * Takes a script from registration through compiling to a run, and passes values between the host
 * and the script's globals. Functions and variables are registered first, compile() turns the
 * source into a program, and execute() runs it on its globals in place. The host sets inputs
 * between those two calls and reads results afterwards, through handles that are slot numbers into
 * the globals. The running flag locks out registration, compiling and a nested run, because a run
 * holds raw pointers into the program.
 */
#include "platform/pascalscript/Compiler.h"

namespace pascalscript {

QString CompilerMessage::toString() const
{
    const char *kind = this->kind == Kind::Error ? "Error" : this->kind == Kind::Warning ? "Warning" : "Hint";
    // The text goes in last, so a "%1" inside a message stays as written instead of being taken
    // for a placeholder.
    return QStringLiteral("[%1] (%2:%3): %4").arg(QLatin1String(kind)).arg(row).arg(col).arg(text);
}

QString RunError::toString() const
{
    return QStringLiteral("%1 at %2:%3").arg(message).arg(row).arg(col);
}

Script::Script() : m_reg(std::make_unique<Registration>()) {}
Script::~Script() = default;

namespace {

// Functions and variables share one namespace, and case is ignored as in Pascal: Foo clashes with
// FOO.
bool nameTaken(const Script::Registration &r, const QString &name)
{
    for (const auto &f : r.funcs)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    for (const auto &v : r.vars)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void Script::registerFunction(const QString &declaration, NativeFunction fn)
{
    // A finished program closes registration; a failed compile() leaves no program and so opens it
    // again. The hook called by compile() may register too, since the old program is gone by then.
    if ((m_program && !m_compiling) || m_running)
        throw RegistrationError(QStringLiteral("Functions must be registered before the script is compiled"));
    if (!fn)
        throw RegistrationError(QStringLiteral("No function given for \"%1\"").arg(declaration));
    RoutineDecl d = parseRoutineDecl(declaration);
    if (nameTaken(*m_reg, d.name))
        throw RegistrationError(QStringLiteral("Duplicate identifier '%1'").arg(d.name));
    d.fn = std::move(fn);
    m_reg->funcs.push_back(std::move(d));
}

VariableHandle Script::registerVariable(const QString &name, const QString &typeName)
{
    if ((m_program && !m_compiling) || m_running)
        throw RegistrationError(QStringLiteral("Variables must be registered before the script is compiled"));
    if (name.isEmpty())
        throw RegistrationError(QStringLiteral("A variable needs a name"));
    if (!isBuiltinTypeName(typeName.toLower()) || typeName.compare(QLatin1String("TIFException"), Qt::CaseInsensitive) == 0)
        throw RegistrationError(QStringLiteral("Unknown type '%1' for variable '%2'").arg(typeName, name));
    if (nameTaken(*m_reg, name))
        throw RegistrationError(QStringLiteral("Duplicate identifier '%1'").arg(name));
    m_reg->vars.push_back({name, typeName});
    // The slot is the position in the registration list, starting at 0. Accessors use it as an
    // index into the program's globals, so it relies on registered variables taking the first
    // slots in this order.
    return VariableHandle{int(m_reg->vars.size()) - 1};
}

bool Script::compile(const QString &source)
{
    if (m_running)
        return false;
    // The old program goes before anything can fail, so after a failed compile execute() reports
    // an uncompiled script rather than running the previous one.
    m_program.reset();
    m_messages.clear();
    // Lines are kept for messagesReport(). "a\r\nb\n" splits into "a\r", "b" and "", then loses
    // the empty tail and the carriage return, leaving "a" and "b".
    m_sourceLines = source.split(QLatin1Char('\n'));
    if (source.endsWith(QLatin1Char('\n')))
        m_sourceLines.removeLast(); // the text after the last line break is no line
    for (QString &l : m_sourceLines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    m_compiling = true;
    struct Reset { bool &b; ~Reset() { b = false; } } reset{m_compiling};
    if (m_onAddCode)
        m_onAddCode(*this);
    std::unique_ptr<Program> prog;
    if (!Compiler::compile(*this, source, prog, m_messages))
        return false;
    m_program = std::move(prog);
    return true;
}

QString Script::messagesReport() const
{
    QString out;
    for (const CompilerMessage &m : m_messages) {
        out += QString::number(m.row) + QStringLiteral(": ") + m.toString();
        // Rows count from 1, the list from 0. A message whose row lies outside the source, such as
        // 0, is reported without a source line.
        if (m.row >= 1 && m.row <= m_sourceLines.size())
            out += QStringLiteral(" : ") + m_sourceLines.at(m.row - 1);
        out += QStringLiteral("\r\n");
    }
    return out;
}

QString compileFailureText(const QString &scriptName, const Script &script)
{
    return QStringLiteral("Erreur de compilation pour %1\r\n").arg(scriptName) + script.messagesReport();
}

bool Script::execute()
{
    m_lastError = RunError();
    if (!m_program) {
        m_lastError.kind = RunError::Kind::Exception;
        m_lastError.message = QStringLiteral("The script is not compiled");
        return false;
    }
    if (m_running) {
        m_lastError.kind = RunError::Kind::Exception;
        m_lastError.message = QStringLiteral("The script is already running");
        return false;
    }
    m_running = true;
    struct Reset { bool &b; ~Reset() { b = false; } } reset{m_running};
    OptionsScope scope(&m_options);
    Ctx c;
    c.globals = m_program->globals.data();
    // New flags start at 0 and existing ones keep their value, so a write in an earlier run still
    // counts until setValue() clears it.
    m_written.resize(m_program->globals.size());
    c.globalsWritten = m_written.data();
    c.budget = m_options.stepBudget;
    c.globalCount = m_program->globals.size();
    c.memoryBudget = m_options.memoryBudget;
    c.nextCount = m_options.memoryBudget > 0 ? m_options.memoryBudget / 64 : 0;
    c.nextAbortCheck = qMax(1, m_options.abortCheckInterval);
    c.abortCheck = &m_abortCheck;
    c.opts = &m_options;
    bool ok = false;
    try {
        // Nothing in this method resets the globals first: values stored by setValue() are the
        // run's input, and what the script wrote before a failure stays readable.
        m_program->main->exec(c);
        ok = true;
    } catch (const PsException &e) {
        m_lastError.kind = RunError::Kind::Exception;
        m_lastError.message = exceptionToString(e.code, e.param);
        m_lastError.row = e.row;
        m_lastError.col = e.col;
        m_lastError.procedure = e.proc;
    } catch (const PsAbort &a) {
        m_lastError.kind = a.kind;
        m_lastError.message = a.message;
        m_lastError.row = a.row;
        m_lastError.col = a.col;
        m_lastError.procedure = c.func ? c.func->name : QString();
    } catch (const ScriptError &e) {
        m_lastError.kind = RunError::Kind::Exception;
        m_lastError.message = e.message();
        // ScriptError and ConversionError are placed by the context's current row and column,
        // whereas PsException and PsAbort bring their own.
        m_lastError.row = c.row;
        m_lastError.col = c.col;
    } catch (const ConversionError &e) {
        m_lastError.kind = RunError::Kind::Exception;
        m_lastError.message = e.message();
        m_lastError.row = c.row;
        m_lastError.col = c.col;
    } catch (const std::bad_alloc &) {
        // The budget keeps runs well below this; should the machine still refuse, the run ends the same way.
        m_lastError.kind = RunError::Kind::MemoryBudget;
        m_lastError.message = QStringLiteral("Out of memory: the machine refused the memory the script asked for");
        m_lastError.row = c.row;
        m_lastError.col = c.col;
        m_lastError.procedure = c.func ? c.func->name : QString();
    }
    m_steps = c.steps;
    return ok;
}

VariableHandle Script::variableHandle(const QString &name) const
{
    if (!m_program)
        return {};
    // Names are looked up in lower case. An unknown one gives slot -1, which checkHandle() refuses
    // later, so the lookup itself does not throw.
    return VariableHandle{m_program->globalByName.value(name.toLower(), -1)};
}

QString Script::variableType(VariableHandle h) const
{
    if (!m_program || h.slot < 0 || h.slot >= int(m_program->globalTypes.size()))
        return QString();
    return m_program->globalTypes[size_t(h.slot)]->name;
}

namespace {

void checkHandle(const Program *p, VariableHandle h)
{
    if (!p || h.slot < 0 || h.slot >= int(p->globals.size()))
        throw RegistrationError(QStringLiteral("Invalid variable handle (is the script compiled?)"));
}

} // namespace

QVariant Script::variable(VariableHandle h) const
{
    checkHandle(m_program.get(), h);
    return m_program->globals[size_t(h.slot)].toQVariant();
}

// The reference points into the program's globals, so it shows later writes and must not be kept
// across a compile(), which destroys them.
const Value &Script::value(VariableHandle h) const
{
    checkHandle(m_program.get(), h);
    return m_program->globals[size_t(h.slot)];
}

bool Script::writtenSinceSet(VariableHandle h) const
{
    checkHandle(m_program.get(), h);
    // The flags get their size in execute(), so before the first run the list can be shorter than
    // the globals and the answer is false.
    return size_t(h.slot) < m_written.size() && m_written[size_t(h.slot)];
}

void Script::setValue(VariableHandle h, const Value &v)
{
    checkHandle(m_program.get(), h);
    if (size_t(h.slot) < m_written.size())
        m_written[size_t(h.slot)] = 0;
    const Type *t = m_program->globalTypes[size_t(h.slot)];
    // Null (or nothing) put into a typed variable gives the type's empty value; a Variant keeps it.
    if ((v.isNull() || v.isEmpty()) && t->kind != TK::Variant)
        m_program->globals[size_t(h.slot)] = defaultValue(t);
    else
        m_program->globals[size_t(h.slot)] = coerceRuntime(v, t);
}

void Script::setVariable(VariableHandle h, const QVariant &v)
{
    // A null QVariant becomes Null on the way, so for a typed variable setValue() stores that
    // type's default.
    setValue(h, Value::fromQVariant(v));
}

} // namespace pascalscript
