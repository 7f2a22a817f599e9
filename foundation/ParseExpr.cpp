/*
 * Compiles expression text into a tree of TExprNode and evaluates that tree. TCompiler lower-cases
 * the text, splits it into items looked up in the parser's word table (unknown names become
 * generated variables), and rejects bad neighbours and unbalanced brackets. It then builds nodes
 * by precedence climbing through ParseLevel and ParseUnary, with MakeNode checking operand types,
 * capping depth and folding constant parts. TCustomExpressionParser owns the word table, keyed by
 * lower-case name. TExpressionParser fills that table with standard words and caches compiled
 * trees by their text. TCStyleParser swaps the Pascal-style operator words for C-style ones; every
 * failure is thrown as EParserException.
 */
#include "ParseExpr.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <QLocale>
#include <QRandomGenerator>

// One compiled expression: word is the function, variable or constant at this node, args are its
// operand subtrees in order, and type is the result type decided at compile time.
struct TExprNode {
    std::shared_ptr<TExprWord> word;
    std::vector<std::unique_ptr<TExprNode>> args;
    TVarType type = vtDouble;
    int height = 1; // levels of this node and the deepest operand below it
};

namespace {

// Prefix for most messages; "Unequal brackets", the invalid string operand message and "Too many
// arguments" are thrown without it.
const QString kPrefix = QStringLiteral("Error in math expression: ");

// Every compile or evaluation failure leaves through this throw, so callers catch
// EParserException; MakeNode relies on catching it to leave a failing constant part unfolded.
[[noreturn]] void Fail(const QString &message)
{
    throw EParserException(message);
}

[[noreturn]] void FailSyntax(const QString &text)
{
    Fail(kPrefix + QStringLiteral("Syntax error in expression ") + text);
}

[[noreturn]] void FailNoOperand()
{
    Fail(kPrefix + QStringLiteral("Can not find operand/function"));
}

[[noreturn]] void FailTooFew()
{
    Fail(kPrefix + QStringLiteral("Syntax error: function or operand has too few arguments"));
}

[[noreturn]] void FailDivisionByZero()
{
    Fail(kPrefix + QStringLiteral("Division by zero"));
}

// Operands of the integer operators: rounded to the nearest integer, halves to even. A value that
// is not finite or does not fit 64 bits has no integer form and would be undefined in C++.
int64_t IntOperand(double v)
{
    if (std::isfinite(v)) {
        const double r = std::nearbyint(v);
        // -2^63 is exactly representable and fits int64, 2^63 does not, so the upper bound is
        // strict; e.g. 2.5 rounds to 2 and 3.5 to 4 under the default rounding mode.
        if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
            return int64_t(r);
    }
    Fail(kPrefix + QStringLiteral("Integer operand out of range"));
}

// Applied to every numeric constant and function result, so an infinity or NaN is reported where
// it arises instead of travelling on; returns v so calls can be wrapped.
double CheckFinite(double v)
{
    if (!std::isfinite(v))
        Fail(kPrefix + QStringLiteral("Result is not a finite number"));
    return v;
}

// Compiling and evaluating recurse once per level of nesting: a text from a file must not be able
// to exhaust the stack. The caps are far beyond any width written by hand (as the XML reader caps
// its element nesting).
constexpr int kMaxExprDepth = 512;
// Checked in Compile on the untrimmed text before any tokenizing.
constexpr qsizetype kMaxExprLength = 65536;

[[noreturn]] void FailTooDeep()
{
    Fail(kPrefix + QStringLiteral("Expression nested deeper than %1 levels").arg(kMaxExprDepth));
}

// Comparisons treat numbers within this distance as equal.
constexpr double kEpsilon = 1e-30;

// The tolerance is absolute, so for ordinary magnitudes equality is practically exact: 0.1+0.2 and
// 0.3 differ by about 5.6e-17 and compare unequal.
bool NumEqual(double a, double b)
{
    return std::fabs(a - b) <= kEpsilon;
}

double Factorial(double x)
{
    // The operand is rounded first, so 4.6 gives 5! = 120; zero and negative values skip the loop
    // and give 1.
    const int64_t n = IntOperand(x);
    // 171! is beyond the range of a double.
    if (n > 170)
        Fail(kPrefix + QStringLiteral("Factorial operand too large"));
    double r = 1;
    for (int64_t i = 2; i <= n; ++i)
        r *= double(i);
    return r;
}

double IntDiv(double x, double y)
{
    const int64_t a = IntOperand(x), b = IntOperand(y);
    if (b == 0)
        FailDivisionByZero();
    if (a == INT64_MIN && b == -1) // the one quotient that overflows 64 bits
        return 9223372036854775808.0;
    // C++ integer division truncates toward zero, so 7 div -2 gives -3.
    return double(a / b);
}

double IntMod(double x, double y)
{
    const int64_t a = IntOperand(x), b = IntOperand(y);
    if (b == 0)
        FailDivisionByZero();
    // a % -1 is 0 for every a, but INT64_MIN % -1 is undefined in C++, so this case is answered
    // without dividing.
    if (b == -1)
        return 0;
    // The remainder takes the dividend's sign: -7 mod 2 gives -1.
    return double(a % b);
}

double Divide(double x, double y)
{
    // Only an exact zero fails here; a quotient that overflows to infinity is caught by
    // CheckFinite in EvaluateNode.
    if (y == 0)
        FailDivisionByZero();
    return x / y;
}

double LogicalNot(double x)
{
    // Only the low 8 bits of the rounded operand are kept and bit 0 is flipped: 1 gives 0, 0 gives
    // 1, 2 gives 3.
    return double((IntOperand(x) & 0xFF) ^ 1);
}

// The words that assignment, increment and decrement may write to; string variables are not among
// them, so MakeNode rejects them as targets.
bool IsVariableWord(const TExprWord *w)
{
    return dynamic_cast<const TDoubleVariable *>(w) || dynamic_cast<const TGeneratedVariable *>(w);
}

// A numeric variable whose pointer is null reads as 0.
double ReadVariable(const TExprWord *w)
{
    if (auto v = dynamic_cast<const TDoubleVariable *>(w))
        return v->ValuePtr() ? *v->ValuePtr() : 0.0;
    if (auto g = dynamic_cast<const TGeneratedVariable *>(w))
        return g->Value();
    return 0;
}

// A write to a numeric variable with a null pointer is dropped; other words are ignored, and
// MakeNode has already made sure the target is a variable word.
void WriteVariable(TExprWord *w, double value)
{
    if (auto v = dynamic_cast<TDoubleVariable *>(w)) {
        if (v->ValuePtr())
            *v->ValuePtr() = value;
    } else if (auto g = dynamic_cast<TGeneratedVariable *>(w)) {
        g->SetValue(value);
    }
}

// Recurses once per tree level, which MakeNode has capped at kMaxExprDepth. Roles are handled
// before the generic call because they need their operands unevaluated: the assignment target is
// only written, and only the chosen branch of "if" is evaluated.
TExprValue EvaluateNode(const TExprNode &node)
{
    TExprWord *word = node.word.get();
    if (auto f = dynamic_cast<const TFunction *>(word)) {
        switch (f->Role()) {
        case TFunctionRole::Assign: {
            // Only the right operand is evaluated; the result is the assigned value, so "a:=b:=3"
            // sets both variables to 3.
            const double v = EvaluateNode(*node.args[1]).d;
            WriteVariable(node.args[0]->word.get(), v);
            return {v, {}};
        }
        case TFunctionRole::Increment:
        case TFunctionRole::Decrement: {
            TExprWord *var = node.args[0]->word.get();
            // The new value is checked before it is stored, so increment or decrement never stores
            // a non-finite value.
            const double v =
                CheckFinite(ReadVariable(var) + (f->Role() == TFunctionRole::Increment ? 1 : -1));
            WriteVariable(var, v);
            return {v, {}};
        }
        case TFunctionRole::Condition: {
            // Only the low byte of the rounded condition decides: 1 and -1 choose the second
            // argument, 256 chooses the third.
            const int64_t c = IntOperand(EvaluateNode(*node.args[0]).d);
            return EvaluateNode(*node.args[(c & 0xFF) != 0 ? 1 : 2]);
        }
        default:
            break;
        }
        // MakeNode has made sure that when the first operand is a string all of them are, so one
        // string call covers every operand.
        if (f->AcceptsStrings() && !node.args.empty() && node.args[0]->type == vtString) {
            QStringList strings;
            for (const auto &a : node.args)
                strings << EvaluateNode(*a).s;
            double r;
            // Every other string-accepting function is taken to be a TLogicalStringOper by the
            // static cast.
            if (auto sf = dynamic_cast<const TSimpleStringFunction *>(f))
                r = sf->CallStrings(strings);
            else
                r = static_cast<const TLogicalStringOper *>(f)->CallStrings(strings);
            return {CheckFinite(r), {}};
        }
        // The TFunction constructor refuses more than MaxFunctionArg operands, so the fixed array
        // always has room; unused slots stay zero.
        double a[MaxFunctionArg] = {};
        for (size_t i = 0; i < node.args.size(); ++i)
            a[i] = EvaluateNode(*node.args[i]).d;
        return {CheckFinite(f->Call(a)), {}};
    }
    // Leaves: a numeric value carries an empty string, a string value carries 0; a string variable
    // with a null pointer reads as empty.
    if (auto v = dynamic_cast<const TDoubleVariable *>(word))
        return {v->ValuePtr() ? *v->ValuePtr() : 0.0, {}};
    if (auto c = dynamic_cast<const TDoubleConstant *>(word))
        return {c->Value(), {}};
    if (auto s = dynamic_cast<const TStringConstant *>(word))
        return {0, s->Value()};
    if (auto s = dynamic_cast<const TStringVariable *>(word))
        return {0, s->ValuePtr() ? *s->ValuePtr() : QString()};
    return {};
}

// ---- Compiling ----

struct TItem {
    // word is the table entry or the new word for the item; generated marks names made into
    // variables, now or by an earlier compile, which Check refuses before a bracket.
    std::shared_ptr<TExprWord> word;
    // String constants are lower-cased too: 'ABC' is stored as 'abc'.
    QString text; // as written, after lower-casing
    bool generated = false;
};

TVarType Kind(const TItem &item)
{
    return item.word->VarType();
}

const TFunction *AsFunction(const TItem &item)
{
    return dynamic_cast<const TFunction *>(item.word.get());
}

// A value in its own right: a constant, a variable or a function of no operands.
bool IsOperand(const TItem &item)
{
    if (auto f = AsFunction(item))
        return !f->IsOper() && f->NFunctionArg() == 0;
    // For words that are not functions, everything except brackets and commas is a value;
    // operators and functions of arguments are not operands.
    const TVarType k = Kind(item);
    return k != vtLeftBracket && k != vtRightBracket && k != vtComma;
}

// Only lower case is needed because Tokenize works on lower-cased text; letters outside a to z are
// not name characters.
bool IsAsciiLetter(QChar c)
{
    return c >= u'a' && c <= u'z';
}
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f');
}

// Compiles one text; FItems, FPos, FDepth and FGenerated belong to that single run, so Compile is
// called once per instance and Generated read after it.
class TCompiler {
public:
    using Lookup = std::function<std::shared_ptr<TExprWord>(const QString &)>;

    // lookup searches the owning parser's word table; the three characters are the parser's
    // current hexadecimal prefix, decimal separator and argument separator.
    TCompiler(const QString &original, Lookup lookup, QChar hexChar, QChar decim, QChar argSep, bool optimize)
        : FOriginal(original), FLookup(std::move(lookup)), FHexChar(hexChar), FDecim(decim),
          FArgSep(argSep), FOptimize(optimize)
    {
    }

    std::unique_ptr<TExprNode> Compile()
    {
        if (FOriginal.size() > kMaxExprLength)
            Fail(kPrefix + QStringLiteral("Expression longer than %1 characters").arg(kMaxExprLength));
        // Lower-casing makes names match the lower-case table keys whatever case they are written
        // in.
        Tokenize(FOriginal.trimmed().toLower());
        Check();
        FPos = 0;
        auto tree = ParseLevel(INT_MAX);
        // Items left over mean the text is not one expression, e.g. "1,2" parses 1 and stops at
        // the comma.
        if (FPos < FItems.size())
            FailSyntax(FOriginal);
        return tree;
    }

    // Names that no table knew, made into variables; kept only when the compile succeeds.
    const std::map<QString, std::shared_ptr<TExprWord>> &Generated() const { return FGenerated; }

private:
    void Add(std::shared_ptr<TExprWord> word, const QString &text, bool generated = false)
    {
        FItems.push_back({std::move(word), text, generated});
    }

    // The table is searched first, then names generated earlier in this compile, so "x+x" makes
    // one variable, not two.
    std::shared_ptr<TExprWord> Find(const QString &name)
    {
        if (auto w = FLookup(name))
            return w;
        auto it = FGenerated.find(name);
        return it == FGenerated.end() ? nullptr : it->second;
    }

    // Tells a sign from an operator: at the start, after "(" or a separator, or after a prefix or
    // binary operator it is a sign; after an operand, ")" or a postfix operator such as "!" it is
    // binary.
    bool UnaryPosition() const
    {
        if (FItems.empty())
            return true;
        const TItem &prev = FItems.back();
        const TVarType k = Kind(prev);
        if (k == vtLeftBracket || k == vtComma)
            return true;
        if (auto f = AsFunction(prev))
            return f->IsOper() && !f->IsPostfixOper();
        return false;
    }

    // An unknown operator character also ends up here and becomes a generated variable named by
    // that character.
    void AddName(const QString &name)
    {
        if (auto w = Find(name)) {
            // A name an earlier text made into a variable is no more a function than a new one.
            Add(w, name, dynamic_cast<const TGeneratedVariable *>(w.get()) != nullptr);
            return;
        }
        auto g = std::make_shared<TGeneratedVariable>(name);
        FGenerated[name] = g;
        Add(g, name, true);
    }

    // Each branch consumes one token and appends one item; white space separates tokens and is
    // dropped.
    void Tokenize(const QString &s)
    {
        const qsizetype n = s.size();
        auto at = [&](qsizetype i) { return i < n ? s[i] : QChar(); };
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            // A number is digits, an optional decimal separator with digits and an optional
            // exponent; ".5" is accepted, a lone separator fails.
            if (IsDigit(c) || c == FDecim) {
                bool anyDigit = false;
                while (IsDigit(at(i))) {
                    ++i;
                    anyDigit = true;
                }
                if (at(i) == FDecim) {
                    ++i;
                    while (IsDigit(at(i))) {
                        ++i;
                        anyDigit = true;
                    }
                }
                // The exponent is taken only when digits follow it: in "2e" the e is left over to
                // become a name, which Check then rejects beside the number.
                if (anyDigit && at(i) == u'e') {
                    qsizetype j = i + 1;
                    if (at(j) == u'+' || at(j) == u'-')
                        ++j;
                    if (IsDigit(at(j))) {
                        while (IsDigit(at(j)))
                            ++j;
                        i = j;
                    }
                }
                QString text = s.mid(start, i - start);
                if (!anyDigit)
                    FailSyntax(FOriginal);
                bool ok = false;
                QString plain = text;
                // The separator is turned into '.' so that the C locale parses the number whatever
                // the system locale.
                plain.replace(FDecim, u'.');
                const double value = QLocale::c().toDouble(plain, &ok);
                // A value too large for a double comes back as infinity and is let through here,
                // so "1e999" fails in CheckFinite as not finite instead of as a syntax error.
                if (!ok && !std::isinf(value))
                    FailSyntax(FOriginal);
                Add(std::make_shared<TDoubleConstant>(text, CheckFinite(value)), text);
                continue;
            }
            // The digits are accumulated in a double, so beyond 2^53 low digits lose precision and
            // a very long run ends in CheckFinite's failure; the hex character followed by ff
            // gives 255.
            if (c == FHexChar && IsHexDigit(at(i + 1))) {
                ++i;
                double value = 0;
                while (IsHexDigit(at(i))) {
                    const QChar d = s[i++];
                    value = value * 16 + (IsDigit(d) ? d.unicode() - u'0' : d.unicode() - u'a' + 10);
                }
                const QString text = s.mid(start, i - start);
                Add(std::make_shared<TDoubleConstant>(text, CheckFinite(value)), text);
                continue;
            }
            // A name may start with a letter, an underscore or the hex character when no hex digit
            // follows it; digits may follow the first character.
            if (IsAsciiLetter(c) || c == u'_' || c == FHexChar) {
                ++i;
                while (IsAsciiLetter(at(i)) || IsDigit(at(i)) || at(i) == u'_')
                    ++i;
                AddName(s.mid(start, i - start));
                continue;
            }
            // Single quotes enclose a string with no escapes; a missing closing quote is a syntax
            // error.
            if (c == u'\'') {
                const qsizetype end = s.indexOf(u'\'', i + 1);
                if (end < 0)
                    FailSyntax(FOriginal);
                const QString text = s.mid(i + 1, end - i - 1);
                Add(std::make_shared<TStringConstant>(text, text), text);
                i = end + 1;
                continue;
            }
            if (c == u'(') {
                Add(std::make_shared<TLeftBracket>(QStringLiteral("(")), QStringLiteral("("));
                ++i;
                continue;
            }
            if (c == u')') {
                Add(std::make_shared<TRightBracket>(QStringLiteral(")")), QStringLiteral(")"));
                ++i;
                continue;
            }
            if (c == FArgSep) {
                Add(std::make_shared<TComma>(QString(c)), QString(c));
                ++i;
                continue;
            }
            const QString pair = s.mid(i, 2);
            static const QString kCompare = QStringLiteral("<=>");
            // "!=", ":=", "&&" and "||" are always one token, "++" and "--" only when the table
            // has them, and any pair from "<", "=" and ">" too; an unknown pair such as "=<"
            // becomes a generated variable.
            const bool twoChar = pair == u"!=" || pair == u":=" || pair == u"&&" || pair == u"||" ||
                                 ((pair == u"++" || pair == u"--") && FLookup(pair)) ||
                                 (pair.size() == 2 && kCompare.contains(pair[0]) && kCompare.contains(pair[1]));
            QString token = twoChar ? pair : QString(c);
            i += token.size();
            // Signs are renamed "+@" and "-@" to find the sign and negation words. With "--" in
            // the table, "a--b" reads as a followed by decrement and fails, while "a- -b" reads as
            // a minus the negation of b.
            if ((token == u"+" || token == u"-") && UnaryPosition())
                token += u'@';
            AddName(token);
        }
    }

    // Neighbour checks give specific messages before parsing; the bracket count afterwards catches
    // what pairs cannot show.
    void Check()
    {
        for (size_t k = 0; k < FItems.size(); ++k) {
            const TItem &a = FItems[k];
            // A trailing "(" is reported as empty brackets too.
            if (k + 1 == FItems.size()) {
                if (Kind(a) == vtLeftBracket)
                    Fail(kPrefix + QStringLiteral("Empty brackets ()"));
                break;
            }
            const TItem &b = FItems[k + 1];
            const TVarType ka = Kind(a), kb = Kind(b);
            if (IsOperand(a) && IsOperand(b))
                Fail(kPrefix + a.text + QStringLiteral(" two space limited variables/constants"));
            // A generated name before "(" is an unknown function, e.g. "foo(1)".
            if (a.generated && kb == vtLeftBracket)
                Fail(kPrefix + a.text + QStringLiteral(" is an unknown function"));
            if (ka == vtLeftBracket && kb == vtRightBracket)
                Fail(kPrefix + QStringLiteral("Empty brackets ()"));
            if (ka == vtRightBracket && kb == vtLeftBracket)
                Fail(kPrefix + QStringLiteral("Missing operand between )("));
            if (ka == vtRightBracket && IsOperand(b))
                Fail(kPrefix + QStringLiteral("Missing operand between ) and constant/variable"));
            if (IsOperand(a) && kb == vtLeftBracket)
                Fail(kPrefix + QStringLiteral("Missing operand between constant/variable and ("));
        }
        // A ")" before its "(" stops the count below zero, so "a)+(b", whose neighbours all pass,
        // still fails as unequal brackets.
        int depth = 0;
        for (const TItem &item : FItems) {
            if (Kind(item) == vtLeftBracket)
                ++depth;
            else if (Kind(item) == vtRightBracket && --depth < 0)
                break;
        }
        if (depth != 0)
            Fail(QStringLiteral("Unequal brackets"));
    }

    const TItem *Peek() const { return FPos < FItems.size() ? &FItems[FPos] : nullptr; }

    bool PeekKind(TVarType kind) const { return Peek() && Kind(*Peek()) == kind; }

    // Only nodes whose operands are all such leaves are folded; a variable or a varying word
    // prevents it.
    static bool IsConstantLeaf(const TExprNode &node)
    {
        return node.args.empty() && !node.word->IsFunction() && !node.word->CanVary();
    }

    std::unique_ptr<TExprNode> Leaf(const TItem &item)
    {
        auto node = std::make_unique<TExprNode>();
        node->word = item.word;
        node->type = item.word->VarType();
        return node;
    }

    // Checks operand types, types the node, caps its height and, when optimizing, folds it to a
    // constant.
    std::unique_ptr<TExprNode> MakeNode(const TItem &item, std::vector<std::unique_ptr<TExprNode>> args)
    {
        auto f = std::static_pointer_cast<TFunction>(item.word);
        bool anyString = false, allString = true, allBoolean = true;
        for (const auto &a : args) {
            anyString |= a->type == vtString;
            allString &= a->type == vtString;
            allBoolean &= a->type == vtBoolean;
        }
        // TakesOnlyStrings needs all strings, AcceptsStrings all or none, any other function none:
        // "'a'=1" is a syntax error and "'a'+1" fails as not a valid string operand.
        if (f->TakesOnlyStrings()) {
            if (!allString)
                FailSyntax(FOriginal);
        } else if (f->AcceptsStrings()) {
            if (anyString && !allString)
                FailSyntax(FOriginal);
        } else if (anyString) {
            Fail(item.text + QStringLiteral(" is not a valid string operand"));
        }
        const TFunctionRole role = f->Role();
        if (role == TFunctionRole::Assign || role == TFunctionRole::Increment ||
            role == TFunctionRole::Decrement) {
            const TExprNode &target = *args[0];
            // The target must be a bare variable: "1:=2" and "(a+1):=2" fail, while "(a):=2"
            // passes because brackets leave no node.
            if (!target.args.empty() || !IsVariableWord(target.word.get()))
                FailSyntax(FOriginal);
        }

        auto node = std::make_unique<TExprNode>();
        node->word = item.word;
        for (const auto &a : args)
            node->height = std::max(node->height, a->height + 1);
        // Evaluating and freeing the tree recurse along its height ("x+1+1+..." grows it by one
        // a term without any brackets).
        if (node->height > kMaxExprDepth)
            FailTooDeep();
        // Boolean functions give Boolean; a bitwise operator on two Booleans stays Boolean, so
        // "(a>1) and (b<2)" is Boolean, and so is "if" with two Boolean branches.
        if (f->VarType() == vtBoolean)
            node->type = vtBoolean;
        else if (role == TFunctionRole::Bitwise && allBoolean)
            node->type = vtBoolean;
        else if (role == TFunctionRole::Condition && args[1]->type == vtBoolean && args[2]->type == vtBoolean)
            node->type = vtBoolean;
        else
            node->type = vtDouble;
        node->args = std::move(args);

        const bool sideEffect = role == TFunctionRole::Assign || role == TFunctionRole::Increment ||
                                role == TFunctionRole::Decrement;
        // Children are built before parents, so folding works bottom up: "2*3+1" becomes 6 and
        // then 7. A folded node has the default height 1, which shortens the height counted above
        // it.
        if (FOptimize && !f->CanVary() && !sideEffect) {
            bool constant = true;
            for (const auto &a : node->args)
                constant &= IsConstantLeaf(*a);
            if (constant) {
                double v;
                try {
                    v = EvaluateNode(*node).d;
                } catch (const EParserException &) {
                    // A fault is raised when the expression is evaluated, so that a branch of
                    // "if" that is never taken cannot fail.
                    return node;
                }
                auto folded = std::make_unique<TExprNode>();
                // Seventeen significant digits are enough to write any double so that it reads
                // back to the same value.
                const QString name = QString::number(v, 'g', 17);
                if (node->type == vtBoolean)
                    folded->word = std::make_shared<TBooleanConstant>(name, v != 0);
                else
                    folded->word = std::make_shared<TDoubleConstant>(name, v);
                folded->type = node->type;
                return folded;
            }
        }
        return node;
    }

    // Operators and operands whose operators all have a precedence number up to maxPrec (a smaller
    // number binds more tightly).
    std::unique_ptr<TExprNode> ParseLevel(int maxPrec)
    {
        // Brackets, prefix operators and right-grouping assignments each recurse through here.
        if (FDepth >= kMaxExprDepth)
            FailTooDeep();
        // Counts active ParseLevel calls; the destructor lowers the count on every exit, including
        // a throw.
        struct Guard {
            int &depth;
            explicit Guard(int &d) : depth(d) { ++depth; }
            ~Guard() { --depth; }
        } guard(FDepth);
        auto left = ParseUnary(maxPrec);
        while (const TItem *item = Peek()) {
            const TFunction *f = AsFunction(*item);
            // The loop stops at a non-operator, an operator binding more loosely than maxPrec, or
            // a prefix operator, which can only start an operand.
            if (!f || !f->IsOper() || f->OperPrec() > maxPrec)
                break;
            if (f->IsPostfixOper()) {
                ++FPos;
                std::vector<std::unique_ptr<TExprNode>> args;
                args.push_back(std::move(left));
                left = MakeNode(*item, std::move(args));
            } else if (f->IsBinaryOper()) {
                ++FPos;
                // Assignment groups to the right, everything else to the left.
                const int rightPrec = f->Role() == TFunctionRole::Assign ? f->OperPrec() : f->OperPrec() - 1;
                auto right = ParseLevel(rightPrec);
                std::vector<std::unique_ptr<TExprNode>> args;
                args.push_back(std::move(left));
                args.push_back(std::move(right));
                left = MakeNode(*item, std::move(args));
            } else {
                break;
            }
        }
        return left;
    }

    // Parses one operand: a bracketed group, a leaf, a prefix operator with its operand, or a
    // function call.
    std::unique_ptr<TExprNode> ParseUnary(int maxPrec)
    {
        const TItem *item = Peek();
        if (!item)
            FailNoOperand();
        const TVarType kind = Kind(*item);
        if (kind == vtRightBracket || kind == vtComma)
            FailNoOperand();
        // A bracketed group is parsed at full level and leaves no node of its own.
        if (kind == vtLeftBracket) {
            ++FPos;
            auto inner = ParseLevel(INT_MAX);
            if (!PeekKind(vtRightBracket))
                FailSyntax(FOriginal);
            ++FPos;
            return inner;
        }
        const TFunction *f = AsFunction(*item);
        if (!f) {
            ++FPos;
            return Leaf(*item);
        }
        if (f->IsPrefixOper()) {
            ++FPos;
            std::vector<std::unique_ptr<TExprNode>> args;
            // "-a*b": negation (10) parses its operand at 10, so "*" (30) is not taken and the
            // result is (-a)*b; "not a=b" takes "=" (50 within 60) and gives not (a=b). The min
            // keeps the operand from taking operators the caller excluded.
            args.push_back(ParseLevel(std::min(f->OperPrec(), maxPrec)));
            return MakeNode(*item, std::move(args));
        }
        // A binary or postfix operator where an operand belongs, e.g. "*2", has no operand.
        if (f->IsOper())
            FailNoOperand();
        ++FPos;
        std::vector<std::unique_ptr<TExprNode>> args;
        // A function with arguments needs "(": "sqrt 4" fails as too few. A function of no
        // operands takes no brackets; "random()" already failed in Check.
        if (f->NFunctionArg() > 0) {
            if (!PeekKind(vtLeftBracket))
                FailTooFew();
            ++FPos;
            for (;;) {
                args.push_back(ParseLevel(INT_MAX));
                if (PeekKind(vtComma)) {
                    ++FPos;
                    continue;
                }
                if (!PeekKind(vtRightBracket))
                    FailSyntax(FOriginal);
                ++FPos;
                break;
            }
            // The count must match exactly: "max(1)" is too few, "max(1,2,3)" a syntax error.
            if (int(args.size()) < f->NFunctionArg())
                FailTooFew();
            if (int(args.size()) > f->NFunctionArg())
                FailSyntax(FOriginal);
        }
        return MakeNode(*item, std::move(args));
    }

    QString FOriginal;
    Lookup FLookup;
    QChar FHexChar, FDecim, FArgSep;
    bool FOptimize;
    std::vector<TItem> FItems;
    // Index of the next unread item in FItems.
    size_t FPos = 0;
    // Active ParseLevel calls, compared with kMaxExprDepth.
    int FDepth = 0;
    // Names made into variables in this compile, by lower-case name.
    std::map<QString, std::shared_ptr<TExprWord>> FGenerated;
};

} // namespace

// ---- Words ----

TFunction::TFunction(const QString &name, const QString &description, TDoubleFunc func, int nArgs, bool isOper,
                     int operPrec, TFunctionRole role)
    : TExprWord(name), FIsOper(isOper), FOperPrec(operPrec), FNFunctionArg(nArgs), FDescription(description),
      FDoubleFunc(std::move(func)), FRole(role)
{
    // Keeps every function within the fixed operand array of EvaluateNode.
    if (nArgs > MaxFunctionArg)
        Fail(QStringLiteral("Too many arguments"));
}

bool TFunction::IsPrefixOper() const
{
    // One-operand operators are prefix unless their role is Postfix, so increment and decrement
    // are prefix.
    return FIsOper && FNFunctionArg == 1 && FRole != TFunctionRole::Postfix;
}

// A string function has no numeric function; it is reached through CallStrings.
TSimpleStringFunction::TSimpleStringFunction(const QString &name, const QString &description, TStringFunc func,
                                             int nArgs)
    : TFunction(name, description, nullptr, nArgs), FStringFunc(std::move(func))
{
}

// A binary Boolean operator with a numeric and a string version, chosen per node by the first
// operand's type.
TLogicalStringOper::TLogicalStringOper(const QString &name, const QString &description, TDoubleFunc func,
                                       TStringFunc stringFunc, int operPrec)
    : TBooleanFunction(name, description, std::move(func), 2, true, operPrec), FStringFunc(std::move(stringFunc))
{
}

// ---- TCustomExpressionParser ----

TCustomExpressionParser::TCustomExpressionParser()
{
    const QString point = QLocale::system().decimalPoint();
    // An empty decimal point falls back to '.'.
    FDecimSeparator = point.isEmpty() ? QChar(u'.') : point[0];
    // Qt has no list separator; the usual one is ";" where "," is the decimal separator.
    FArgSeparator = FDecimSeparator == u',' ? QChar(u';') : QChar(u',');
}

TCustomExpressionParser::~TCustomExpressionParser() = default;

void TCustomExpressionParser::SetDecimSeparator(QChar c)
{
    // The argument separator moves when it would collide: setting ',' while it is ',' makes it
    // ';', setting ';' while it is ';' makes it ','.
    FDecimSeparator = c;
    if (c == FArgSeparator)
        FArgSeparator = c == u',' ? QChar(u';') : QChar(u',');
}

void TCustomExpressionParser::AddWord(std::shared_ptr<TExprWord> word)
{
    // A word of the same name, in any case, replaces the old one; trees already compiled keep
    // their own shared pointer to the old word.
    const QString key = word->Name().toLower();
    FWords[key] = std::move(word);
}

void TCustomExpressionParser::RemoveWord(const QString &name)
{
    // Trees that use the removed word keep it alive and still evaluate.
    FWords.erase(name.toLower());
}

std::shared_ptr<TExprWord> TCustomExpressionParser::FindWord(const QString &name) const
{
    auto it = FWords.find(name.toLower());
    return it == FWords.end() ? nullptr : it->second;
}

void TCustomExpressionParser::DefineVariable(const QString &name, double *value)
{
    // An existing numeric variable is rebound in place, so trees already compiled read the new
    // location; a word of another kind under that name is replaced in the table.
    if (auto v = std::dynamic_pointer_cast<TDoubleVariable>(FindWord(name)))
        v->SetValuePtr(value);
    else
        AddWord(std::make_shared<TDoubleVariable>(name, value));
}

void TCustomExpressionParser::DefineStringVariable(const QString &name, QString *value)
{
    if (auto v = std::dynamic_pointer_cast<TStringVariable>(FindWord(name)))
        v->SetValuePtr(value);
    else
        AddWord(std::make_shared<TStringVariable>(name, value));
}

void TCustomExpressionParser::DefineFunction(const QString &name, const QString &description, TDoubleFunc func,
                                             int nArgs, bool isOper, int operPrec)
{
    AddWord(std::make_shared<TFunction>(name, description, std::move(func), nArgs, isOper, operPrec));
}

void TCustomExpressionParser::DefineStringFunction(const QString &name, const QString &description, TStringFunc func,
                                                   int nArgs)
{
    AddWord(std::make_shared<TSimpleStringFunction>(name, description, std::move(func), nArgs));
}

void TCustomExpressionParser::ReplaceFunction(const QString &name, TDoubleFunc func, int nArgs)
{
    // An absent name is defined fresh; a non-function, a string-only function or a different
    // operand count fails; otherwise the function is changed in place and compiled trees use the
    // new code.
    auto word = FindWord(name);
    if (!word) {
        DefineFunction(name, QString(), std::move(func), nArgs);
        return;
    }
    auto f = std::dynamic_pointer_cast<TFunction>(word);
    if (!f || f->TakesOnlyStrings() || f->NFunctionArg() != nArgs)
        Fail(kPrefix + QStringLiteral("Cannot replace variable/function NFuntionArg doesn't match"));
    f->Replace(std::move(func));
}

QStringList TCustomExpressionParser::GetFunctionNames() const
{
    QStringList names;
    for (const auto &[key, word] : FWords)
        if (word->IsFunction())
            names << word->Name();
    return names;
}

QString TCustomExpressionParser::GetFunctionDescription(const QString &name) const
{
    auto word = FindWord(name);
    return word ? word->Description() : QString();
}

// Generated variables pile up in the table over all successful compiles.
QStringList TCustomExpressionParser::GetGeneratedVars() const
{
    QStringList names;
    for (const auto &[key, word] : FWords)
        if (dynamic_cast<const TGeneratedVariable *>(word.get()))
            names << word->Name();
    return names;
}

std::unique_ptr<TExprNode> TCustomExpressionParser::CompileExpression(const QString &text)
{
    TCompiler compiler(
        text, [this](const QString &name) { return FindWord(name); }, FHexChar, FDecimSeparator, FArgSeparator,
        FOptimize);
    auto tree = compiler.Compile();
    // Generated names reach the table only after a successful compile, so a failing text leaves
    // the table as it was; later texts find them by lookup and AddName keeps them marked as
    // generated.
    for (const auto &[name, word] : compiler.Generated())
        AddWord(word);
    return tree;
}

TExprValue TCustomExpressionParser::Evaluate(const TExprNode &node) const
{
    return EvaluateNode(node);
}

TVarType TCustomExpressionParser::ResultType(const TExprNode &node) const
{
    return node.type;
}

// ---- TExpressionParser ----

namespace {

std::shared_ptr<TFunction> Oper(const QString &name, const QString &description, TDoubleFunc func, int nArgs,
                                int prec, TFunctionRole role = TFunctionRole::Plain)
{
    // A one-operand operator with no other role becomes a prefix operator.
    if (nArgs == 1 && role == TFunctionRole::Plain)
        role = TFunctionRole::Prefix;
    return std::make_shared<TFunction>(name, description, std::move(func), nArgs, true, prec, role);
}

std::shared_ptr<TFunction> Func(const QString &name, const QString &description, TDoubleFunc func, int nArgs)
{
    return std::make_shared<TFunction>(name, description, std::move(func), nArgs);
}

// Both versions give 1 for true and 0 for false; the default precedence is 50, looser than + and
// -.
std::shared_ptr<TLogicalStringOper> Compare(const QString &name, const QString &description,
                                            std::function<bool(double, double)> num,
                                            std::function<bool(const QString &, const QString &)> str, int prec = 50)
{
    // A caller's variable that is not a number would compare False to everything.
    return std::make_shared<TLogicalStringOper>(
        name, description,
        [num](const double *a) { return num(CheckFinite(a[0]), CheckFinite(a[1])) ? 1.0 : 0.0; },
        [str](const QStringList &a) { return str(a[0], a[1]) ? 1.0 : 0.0; }, prec);
}

std::shared_ptr<TFunction> Bitwise(const QString &name, const QString &description,
                                   std::function<int64_t(int64_t, int64_t)> op)
{
    // Precedence 70, the loosest but assignment's 200; operands are rounded to 64-bit integers. In
    // C style "||" and "&&" use this too, so both operands are always evaluated.
    return std::make_shared<TFunction>(
        name, description, [op](const double *a) { return double(op(IntOperand(a[0]), IntOperand(a[1]))); }, 2, true,
        70, TFunctionRole::Bitwise);
}

// Builds a fresh set on each call; RemoveStyleWords uses only the names. Several names ("div",
// "%", "!", "=") mean different words in the two styles.
std::vector<std::shared_ptr<TExprWord>> StyleWords(bool cStyle)
{
    auto factorial = [](const double *a) { return Factorial(a[0]); };
    auto percent = [](const double *a) { return a[0] * 0.01; };
    auto intDiv = [](const double *a) { return IntDiv(a[0], a[1]); };
    auto intMod = [](const double *a) { return IntMod(a[0], a[1]); };
    auto equal = [](double a, double b) { return NumEqual(a, b); };
    auto strEqual = [](const QString &a, const QString &b) { return a == b; };
    auto notEqual = [](double a, double b) { return !NumEqual(a, b); };
    auto strNotEqual = [](const QString &a, const QString &b) { return a != b; };
    auto assign = [](const double *a) { return a[1]; };
    auto notOp = [](const double *a) { return LogicalNot(a[0]); };
    auto orOp = [](int64_t a, int64_t b) { return a | b; };
    auto andOp = [](int64_t a, int64_t b) { return a & b; };

    if (!cStyle)
        return {
            Oper(QStringLiteral("!"), QStringLiteral("factorial"), factorial, 1, 10, TFunctionRole::Postfix),
            Oper(QStringLiteral("%"), QStringLiteral("percentage"), percent, 1, 10, TFunctionRole::Postfix),
            Oper(QStringLiteral("div"), QStringLiteral("integer division"), intDiv, 2, 30),
            Oper(QStringLiteral("mod"), QStringLiteral("remainder of the integer division"), intMod, 2, 30),
            Bitwise(QStringLiteral("or"), QStringLiteral("bitwise or"), orOp),
            Bitwise(QStringLiteral("and"), QStringLiteral("bitwise and"), andOp),
            Compare(QStringLiteral("="), QStringLiteral("equal"), equal, strEqual),
            Compare(QStringLiteral("<>"), QStringLiteral("not equal"), notEqual, strNotEqual),
            Oper(QStringLiteral(":="), QStringLiteral("assignment"), assign, 2, 200, TFunctionRole::Assign),
            Oper(QStringLiteral("not"), QStringLiteral("logical not"), notOp, 1, 60),
        };
    return {
        Func(QStringLiteral("fact"), QStringLiteral("factorial"), factorial, 1),
        Func(QStringLiteral("perc"), QStringLiteral("percentage"), percent, 1),
        Func(QStringLiteral("div"), QStringLiteral("integer division"), intDiv, 2),
        Oper(QStringLiteral("%"), QStringLiteral("remainder of the integer division"), intMod, 2, 30),
        Bitwise(QStringLiteral("||"), QStringLiteral("bitwise or"), orOp),
        Bitwise(QStringLiteral("&&"), QStringLiteral("bitwise and"), andOp),
        Compare(QStringLiteral("=="), QStringLiteral("equal"), equal, strEqual),
        Compare(QStringLiteral("!="), QStringLiteral("not equal"), notEqual, strNotEqual),
        Oper(QStringLiteral("="), QStringLiteral("assignment"), assign, 2, 200, TFunctionRole::Assign),
        Oper(QStringLiteral("!"), QStringLiteral("logical not"), notOp, 1, 60),
    };
}

} // namespace

// Common words first, then the Pascal-style set.
TExpressionParser::TExpressionParser()
{
    auto unused = [](const double *) { return 0.0; };
    // Increment and decrement are carried out by EvaluateNode through their role, so their numeric
    // function is never called.
    AddWord(Oper(QStringLiteral("++"), QStringLiteral("increment"), unused, 1, 5, TFunctionRole::Increment));
    AddWord(Oper(QStringLiteral("--"), QStringLiteral("decrement"), unused, 1, 5, TFunctionRole::Decrement));
    AddWord(Oper(QStringLiteral("-@"), QStringLiteral("negation"), [](const double *a) { return -a[0]; }, 1, 10));
    AddWord(Oper(QStringLiteral("+@"), QStringLiteral("sign"), [](const double *a) { return a[0]; }, 1, 10));
    // Numbers compare as with "="; for strings the first must be one of the second's
    // comma-separated items: "'b' in 'a,b,c'" is true. Precedence 10 binds it tighter than "*".
    AddWord(Compare(
        QStringLiteral("in"), QStringLiteral("first operand is in the list of the second"),
        [](double a, double b) { return NumEqual(a, b); },
        [](const QString &a, const QString &b) { return b.split(u',').contains(a); }, 10));
    AddWord(Oper(QStringLiteral("*"), QStringLiteral("multiplication"), [](const double *a) { return a[0] * a[1]; },
                 2, 30));
    AddWord(Oper(QStringLiteral("/"), QStringLiteral("division"),
                 [](const double *a) { return Divide(a[0], a[1]); }, 2, 30));
    AddWord(Oper(QStringLiteral("+"), QStringLiteral("addition"), [](const double *a) { return a[0] + a[1]; }, 2,
                 40));
    AddWord(Oper(QStringLiteral("-"), QStringLiteral("subtraction"), [](const double *a) { return a[0] - a[1]; }, 2,
                 40));
    AddWord(Compare(QStringLiteral(">"), QStringLiteral("greater"), [](double a, double b) { return a > b; },
                    [](const QString &a, const QString &b) { return a > b; }));
    AddWord(Compare(QStringLiteral("<"), QStringLiteral("less"), [](double a, double b) { return a < b; },
                    [](const QString &a, const QString &b) { return a < b; }));
    AddWord(Compare(
        QStringLiteral(">="), QStringLiteral("greater or equal"),
        [](double a, double b) { return a > b || NumEqual(a, b); },
        [](const QString &a, const QString &b) { return a >= b; }));
    AddWord(Compare(
        QStringLiteral("<="), QStringLiteral("less or equal"),
        [](double a, double b) { return a < b || NumEqual(a, b); },
        [](const QString &a, const QString &b) { return a <= b; }));
    AddWord(Bitwise(QStringLiteral("xor"), QStringLiteral("bitwise exclusive or"),
                    [](int64_t a, int64_t b) { return a ^ b; }));
    // Three operands, evaluated lazily through the Condition role.
    AddWord(std::make_shared<TFunction>(QStringLiteral("if"),
                                        QStringLiteral("second argument when the first is true, else the third"),
                                        unused, 3, false, 0, TFunctionRole::Condition));
    AddWord(Func(QStringLiteral("sqr"), QStringLiteral("square"), [](const double *a) { return a[0] * a[0]; }, 1));
    AddWord(Func(QStringLiteral("sqrt"), QStringLiteral("square root"),
                 [](const double *a) { return std::sqrt(a[0]); }, 1));
    AddWord(Func(QStringLiteral("abs"), QStringLiteral("absolute value"),
                 [](const double *a) { return std::fabs(a[0]); }, 1));
    // Rounds halves to even under the default rounding mode: 2.5 gives 2.
    AddWord(Func(QStringLiteral("round"), QStringLiteral("nearest integer"),
                 [](const double *a) { return std::nearbyint(a[0]); }, 1));
    AddWord(Func(QStringLiteral("trunc"), QStringLiteral("integer part"),
                 [](const double *a) { return std::trunc(a[0]); }, 1));
    AddWord(Func(QStringLiteral("max"), QStringLiteral("larger of two numbers"),
                 [](const double *a) { return std::max(a[0], a[1]); }, 2));
    AddWord(Func(QStringLiteral("min"), QStringLiteral("smaller of two numbers"),
                 [](const double *a) { return std::min(a[0], a[1]); }, 2));
    AddWord(std::make_shared<TSimpleStringFunction>(
        QStringLiteral("pos"), QStringLiteral("position of the first string in the second"),
        [](const QStringList &a) { return a[0].isEmpty() ? 0.0 : double(a[1].indexOf(a[0]) + 1); }, 2));
    AddWord(std::make_shared<TNamedConstant>(QStringLiteral("pi"), 3.1415926535897932385,
                                             QStringLiteral("ratio of the circumference of a circle to its diameter")));
    // Takes no operands, so it is written without brackets, e.g. "random*10".
    AddWord(std::make_shared<TVaryingFunction>(QStringLiteral("random"),
                                               QStringLiteral("random number between 0 and 1"),
                                               [](const double *) { return QRandomGenerator::global()->generateDouble(); },
                                               0));
    AddStyleWords(false);
}

TExpressionParser::~TExpressionParser() = default;

void TExpressionParser::AddStyleWords(bool cStyle)
{
    for (auto &word : StyleWords(cStyle))
        AddWord(std::move(word));
}

void TExpressionParser::RemoveStyleWords(bool cStyle)
{
    for (const auto &word : StyleWords(cStyle))
        RemoveWord(word->Name());
}

int TExpressionParser::AddExpression(const QString &text)
{
    // A blank text gives -1, which GetResults answers with NaN.
    if (text.trimmed().isEmpty())
        return -1;
    // An identical text, compared exactly and with case, reuses its compiled tree and becomes
    // current again.
    for (size_t i = 0; i < Expressions.size(); ++i)
        if (Expressions[i].text == text)
            return FCurrentIndex = int(i);
    auto tree = CompileExpression(text);
    Expressions.push_back({text, std::move(tree)});
    return FCurrentIndex = int(Expressions.size()) - 1;
}

TExprValue TExpressionParser::ValueAt(int index, TVarType *type)
{
    if (index < 0 || index >= int(Expressions.size()))
        Fail(kPrefix + QStringLiteral("No expression with index ") + QString::number(index));
    const TExprNode &tree = *Expressions[size_t(index)].tree;
    *type = ResultType(tree);
    TExprValue v = Evaluate(tree);
    // A non-string result is checked again because a bare variable leaf is never passed through
    // CheckFinite.
    if (*type != vtString)
        CheckFinite(v.d);
    return v;
}

double TExpressionParser::GetResults(int index)
{
    // -1 is the index AddExpression gives a blank text; a string result also gives NaN.
    if (index == -1)
        return std::nan("");
    TVarType type;
    const TExprValue v = ValueAt(index, &type);
    return type == vtString ? std::nan("") : v.d;
}

bool TExpressionParser::GetAsBoolean(int index)
{
    TVarType type;
    const TExprValue v = ValueAt(index, &type);
    if (type != vtBoolean)
        Fail(kPrefix + QStringLiteral("Expression is not boolean"));
    return v.d != 0;
}

QString TExpressionParser::GetAsString(int index)
{
    TVarType type;
    const TExprValue v = ValueAt(index, &type);
    if (type == vtString)
        return v.s;
    if (type == vtBoolean)
        return v.d != 0 ? QStringLiteral("True") : QStringLiteral("False");
    // Ten significant digits: 1/3 gives "0.3333333333".
    return QString::asprintf("%.10g", v.d);
}

QString TExpressionParser::GetAsHexadecimal(int index)
{
    TVarType type;
    const TExprValue v = ValueAt(index, &type);
    // The value is rounded to an integer and a negative one is shown as its 64-bit two's
    // complement: -1 gives ffffffffffffffff.
    return QString::asprintf("%llx", static_cast<unsigned long long>(IntOperand(v.d)));
}

// ---- TCStyleParser ----

TCStyleParser::TCStyleParser()
{
    // Swaps the Pascal-style words the base constructor added for the C-style ones.
    SetCStyle(true);
}

void TCStyleParser::SetCStyle(bool on)
{
    if (on == FCStyle)
        return;
    // Removal must come before adding because both styles share names such as "div", "%" and "!";
    // it goes by name, so a caller's word with a style word's name is removed too.
    RemoveStyleWords(FCStyle);
    AddStyleWords(on);
    FCStyle = on;
}
