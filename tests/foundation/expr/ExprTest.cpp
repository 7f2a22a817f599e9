// The expression evaluator: values, precedence, integer operators, errors and arithmetic faults.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/ParseExpr.h"

// Readable failure output for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The message box's set-up: C-style parser switched to the default spelling, "." as decimal point.
struct MessageBoxParser : TCStyleParser {
    // Starts at 120 so the first rows give 120 x 3.5 = 420. Tests assign to it directly because
    // the parser holds its address, not a copy of the value.
    double titleWidth = 120;
    // Switches the parser from its C default to the spelling the rows use ("div", "mod", "not",
    // "!" for factorial, "%" for percent), and sets "." as decimal point for texts like "1.5e2"
    // and ".5".
    MessageBoxParser()
    {
        SetDecimSeparator(u'.');
        SetCStyle(false);
        // Registering by pointer lets VariablesAreReadAtEachEvaluation change titleWidth after
        // compiling and get 10 x 3.5 = 35. The field lives in the same object as the parser, so it
        // lasts as long as the parser uses it.
        DefineVariable(QStringLiteral("TitleWidth"), &titleWidth);
    }
    // Compiles the text to an expression index, then evaluates it. Any parser error escapes as
    // EParserException, so texts expected to fail go through ErrorOf instead.
    double Eval(const QString &text) { return GetResults(AddExpression(text)); }
};

// Turns an EParserException raised while compiling or evaluating into its message, so a table can
// compare messages. A text that succeeds yields "<no error>", which makes an unexpected success
// show up as a readable mismatch.
QString ErrorOf(TExpressionParser &p, const QString &text)
{
    try {
        p.GetResults(p.AddExpression(text));
    } catch (const EParserException &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Several rows pin down rules. "8-2-1" = 5 shows left association, and "-3!" = -6 shows factorial
// binding before unary minus. "-7 div 2" = -3 and "-7 mod 3" = -1 show truncation toward zero,
// with the remainder taking the dividend's sign. "undefinedname" = 0 shows that an unknown name
// evaluates as a new variable holding 0.
TEST(Expr, ValuesAndPrecedence)
{
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"TitleWidth*3.5", 420.0},
        {"TITLEWIDTH*3.5", 420.0},
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"8-2-1", 5},
        {"16/4/2", 2},
        {"-2*3+10", 4},
        {"2*-3", -6},
        {"- -3", 3},
        {"3!", 6},
        {"-3!", -6},
        {"0!", 1},
        {"50%", 0.5},
        {"7 div 2", 3},
        {"-7 div 2", -3},
        {"7 mod 2", 1},
        {"-7 mod 3", -1},
        {"2.5 div 1", 2},   // integer operands round halves to even
        {"3.5 div 1", 4},
        {"round(2.5)", 2},
        {"round(3.5)", 4},
        {"trunc(-2.7)", -2},
        {"1=1", 1},
        {"1<>1", 0},
        {"2>=2", 1},
        {"1<2", 1},
        {"3 in 3", 1},
        {"1+2=3", 1},
        {"not 1", 0},
        {"not 0", 1},
        {"6 and 3", 2},
        {"6 or 3", 7},
        {"6 xor 3", 5},
        {"if(1, 10, 20)", 10},
        {"if(256, 10, 20)", 20}, // the low byte of the condition decides
        {"if(0, 1/0, 20)", 20},  // only the chosen branch is evaluated
        {"sqr(3)+sqrt(16)+abs(-1)", 14},
        {"max(2, 5) - min(2, 5)", 3},
        {"$ff", 255},
        {"1.5e2", 150},
        {".5", 0.5},
        {"pos('b', 'abc')", 2},
        {"pos('x', 'abc')", 0},
        {"'b' in 'a,b,c'", 1},
        {"'d' in 'a,b,c'", 0},
        {"'abc' < 'abd'", 1},
        {"undefinedname", 0},
        {"round(pi*1000)", 3142},
    };
    // One parser serves every row, so names created by earlier rows, such as undefinedname, stay
    // defined for later ones.
    MessageBoxParser p;
    for (const Case &c : cases) {
        // Labels any failure inside the loop with the text under test; otherwise a table loop
        // reports only the shared line.
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(p.Eval(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(Expr, VariablesAreReadAtEachEvaluation)
{
    MessageBoxParser p;
    // Adding the identical text again returns the same index, so an expression is found by its
    // text rather than compiled twice.
    const int i = p.AddExpression(QStringLiteral("TitleWidth*3.5"));
    EXPECT_EQ(p.AddExpression(QStringLiteral("TitleWidth*3.5")), i);
    // A blank text compiles to no expression. Its index is -1, and the result for it is NaN rather
    // than an exception.
    EXPECT_EQ(p.AddExpression(QStringLiteral("   ")), -1);
    EXPECT_TRUE(std::isnan(p.GetResults(-1)));
    p.titleWidth = 10;
    EXPECT_DOUBLE_EQ(p.GetResults(i), 35);

    // Assignment and increment write to the caller's variable; unknown names become variables.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("TitleWidth := 7")), 7);
    EXPECT_DOUBLE_EQ(p.titleWidth, 7);
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("++TitleWidth")), 8);
    EXPECT_DOUBLE_EQ(p.titleWidth, 8);
    // x was not defined by the caller, so the assignment creates it. GetGeneratedVars then lists
    // only x, not the caller's TitleWidth.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("x := 4")), 4);
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("x * 2")), 8);
    EXPECT_EQ(p.GetGeneratedVars(), QStringList{QStringLiteral("x")});
}

TEST(Expr, ResultForms)
{
    MessageBoxParser p;
    // A non-boolean result prints with ten decimal places. Comparisons, and logical combinations
    // of them, print as True or False.
    EXPECT_EQ(p.GetAsString(p.AddExpression(QStringLiteral("1/3"))), QStringLiteral("0.3333333333"));
    EXPECT_EQ(p.GetAsString(p.AddExpression(QStringLiteral("1<2"))), QStringLiteral("True"));
    EXPECT_EQ(p.GetAsString(p.AddExpression(QStringLiteral("(1=2) or (2=3)"))), QStringLiteral("False"));
    EXPECT_TRUE(p.GetAsBoolean(p.AddExpression(QStringLiteral("TitleWidth > 100"))));
    // The hexadecimal form has lower-case digits and no "$" prefix, so it does not read back as a
    // literal on its own.
    EXPECT_EQ(p.GetAsHexadecimal(p.AddExpression(QStringLiteral("255"))), QStringLiteral("ff"));
    // 1+1 is arithmetic, not a comparison, so asking for it as a boolean throws instead of mapping
    // 2 to True.
    const int notBool = p.AddExpression(QStringLiteral("1+1"));
    try {
        p.GetAsBoolean(notBool);
        ADD_FAILURE() << "no error";
    } catch (const EParserException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error in math expression: Expression is not boolean"));
    }
}

// Most messages carry the "Error in math expression:" prefix. Bracket counting and string operands
// report without it, so the table gives each message in full.
TEST(Expr, CompileErrors)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"(1+2", "Unequal brackets"},
        {"1+2)", "Unequal brackets"},
        {"2 3", "Error in math expression: 2 two space limited variables/constants"},
        {"foo(3)", "Error in math expression: foo is an unknown function"},
        {"max()", "Error in math expression: Empty brackets ()"},
        {"(1)(2)", "Error in math expression: Missing operand between )("},
        {"(1)2", "Error in math expression: Missing operand between ) and constant/variable"},
        {"TitleWidth(2)", "Error in math expression: Missing operand between constant/variable and ("},
        {"'a' + 'b'", "+ is not a valid string operand"},
        {"2*", "Error in math expression: Can not find operand/function"},
        {"*2", "Error in math expression: Can not find operand/function"},
        {"max(1)", "Error in math expression: Syntax error: function or operand has too few arguments"},
        {"if(1, 2)", "Error in math expression: Syntax error: function or operand has too few arguments"},
        {"sqrt(1, 2)", "Error in math expression: Syntax error in expression sqrt(1, 2)"},
        {"2 not 3", "Error in math expression: Syntax error in expression 2 not 3"},
        {"3 := 4", "Error in math expression: Syntax error in expression 3 := 4"},
    };
    // All sixteen rows share one parser, so the checks after the loop show that none of the
    // failures left anything behind.
    MessageBoxParser p;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(p, QString::fromUtf8(c.text)), QString::fromUtf8(c.message));
    }
    // Nothing is kept of a failed text: no expression, no generated name.
    EXPECT_EQ(p.ExpressionCount(), 0);
    EXPECT_TRUE(p.GetGeneratedVars().isEmpty());
}

// Rows built on TitleWidth are computed only at evaluation, since the variable is read then.
// Constant-only rows such as "0 / 0" and "1e400" must give the same messages.
TEST(Expr, ArithmeticFaultsRaiseInsteadOfCrashing)
{
    const QString divZero = QStringLiteral("Error in math expression: Division by zero");
    const QString notFinite = QStringLiteral("Error in math expression: Result is not a finite number");
    // 1e19 exceeds the largest signed 64-bit integer, about 9.22e18, and 1e300 is far beyond it;
    // both rows expect this message.
    const QString intRange = QStringLiteral("Error in math expression: Integer operand out of range");
    struct Case {
        const char *text;
        QString message;
    } cases[] = {
        {"TitleWidth div 0", divZero},
        {"TitleWidth mod 0", divZero},
        {"TitleWidth / 0", divZero},
        {"0 / 0", divZero},
        {"7 div (TitleWidth - TitleWidth)", divZero},
        {"sqrt(-TitleWidth)", notFinite},
        {"TitleWidth * 1e308 * 10", notFinite},
        {"1e400", notFinite},
        {"171!", QStringLiteral("Error in math expression: Factorial operand too large")},
        {"1e19 div 2", intRange},
        {"1e300 and TitleWidth", intRange},
    };
    MessageBoxParser p;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(p, QString::fromUtf8(c.text)), c.message);
    }
    // 170! is about 7.26e306, the largest factorial a double can hold. 171! would be about
    // 1.24e309, past the double maximum of about 1.80e308, so the limit sits exactly between the
    // two.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("170! > 1e306")), 1);

    // A caller's variable that is not finite is refused, also when it stands alone.
    p.titleWidth = std::numeric_limits<double>::infinity();
    // Even a lone variable reference is checked, so infinity cannot come out as a result.
    EXPECT_EQ(ErrorOf(p, QStringLiteral("TitleWidth")), notFinite);
    p.titleWidth = std::nan("");
    // NaN used as an integer operand is reported as out of range rather than as not finite.
    EXPECT_EQ(ErrorOf(p, QStringLiteral("TitleWidth div 2")), intRange);
    // Not a number compares False to everything: comparing it is refused like any other use.
    for (const char *compare : {"TitleWidth > 1", "TitleWidth <> 1", "1 = TitleWidth", "TitleWidth in 3"}) {
        SCOPED_TRACE(compare);
        EXPECT_EQ(ErrorOf(p, QString::fromUtf8(compare)), notFinite);
    }
    // A hexadecimal literal beyond the range of a double is refused as a decimal one is.
    EXPECT_EQ(ErrorOf(p, QStringLiteral("$") + QString(300, u'f')), notFinite);
    // 255 digits give about 2^1020, roughly 1.1e307. That is still finite and above 1e300, so the
    // limit is the double range, not a count of digits.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("$") + QString(255, u'f') + QStringLiteral(" > 1e300")), 1);
}

QString Repeat(const char *piece, int count)
{
    return QString::fromUtf8(piece).repeated(count);
}

TEST(Expr, NestingAndLengthAreCapped)
{
    // The depth cap is 512 levels and the length cap 65,536 characters; each message names its
    // limit.
    const QString tooDeep = QStringLiteral("Error in math expression: Expression nested deeper than 512 levels");
    const QString tooLong = QStringLiteral("Error in math expression: Expression longer than 65536 characters");
    struct Case {
        const char *what;
        QString text;
        QString message;
    } cases[] = {
        // Each of these ran the compiler or the evaluator out of stack.
        {"43,750 brackets", Repeat("(", 43750) + u'1' + Repeat(")", 43750), tooLong},
        {"52,890 terms", u'x' + Repeat("+1", 52890), tooLong},
        {"100,000 not", Repeat("not ", 100000) + u'1', tooLong},
        {"100,000 signs", Repeat("+-", 100000) + u'1', tooLong},
        {"100,000 assignments", Repeat("x:=", 100000) + u'1', tooLong},
        // Short texts nested past the cap.
        {"600 brackets", Repeat("(", 600) + u'1' + Repeat(")", 600), tooDeep},
        {"600 terms", u'x' + Repeat("+1", 600), tooDeep},
        {"600 not", Repeat("not ", 600) + u'1', tooDeep},
        {"600 signs", Repeat("+-", 300) + u'1', tooDeep},
        {"600 assignments", Repeat("x:=", 600) + u'1', tooDeep},
        {"600 nested max", Repeat("max(1,", 600) + u'1' + Repeat(")", 600), tooDeep},
        {"600 factorials", u'x' + Repeat("!", 600), tooDeep},
    };
    // A fresh parser per row, so an ExpressionCount of 0 proves the rejected text left no
    // expression, whichever cap fired.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxParser p;
        EXPECT_EQ(ErrorOf(p, c.text), c.message);
        EXPECT_EQ(p.ExpressionCount(), 0);
    }

    // Up to the cap everything still works; constant parts fold and are not counted.
    MessageBoxParser p;
    // 500 levels stay under the 512 cap. The variable inside keeps the brackets from being
    // constant, so all 500 levels are real.
    EXPECT_DOUBLE_EQ(p.Eval(Repeat("(", 500) + QStringLiteral("TitleWidth") + Repeat(")", 500)), 120);
    // 120 + 500 x 1 = 620.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("TitleWidth") + Repeat("+1", 500)), 620);
    // An even number of bitwise nots cancels out: not 120 = -121 and not -121 = 120, so 500 of
    // them give back 120.
    EXPECT_DOUBLE_EQ(p.Eval(Repeat("not ", 500) + QStringLiteral("TitleWidth")), 120);
    // The text is 1 + 20,000 x 2 = 40,001 characters, below 65,536. It sums to 20,001 although its
    // chain is far longer than 512.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("1") + Repeat("+1", 20000)), 20001);
}

TEST(Expr, NameMadeAVariableEarlierIsNoFunction)
{
    MessageBoxParser p;
    // Evaluating an unknown name makes it a generated variable holding 0.
    EXPECT_DOUBLE_EQ(p.Eval(QStringLiteral("foo")), 0);
    ASSERT_EQ(p.GetGeneratedVars(), QStringList{QStringLiteral("foo")});
    // TitleWidth(2) reports a missing operand. A generated variable followed by brackets is still
    // reported as an unknown function.
    EXPECT_EQ(ErrorOf(p, QStringLiteral("foo(3)")), QStringLiteral("Error in math expression: foo is an unknown function"));
    // The upper-case call is reported in lower case, since names are lower-cased while compiling.
    EXPECT_EQ(ErrorOf(p, QStringLiteral("FOO(3) + 1")),
              QStringLiteral("Error in math expression: foo is an unknown function"));
}

TEST(Expr, CStyleSpellingAndBack)
{
    // A TCStyleParser starts in C spelling, which the assertion below confirms before the C rows
    // run.
    TCStyleParser p;
    p.SetDecimSeparator(u'.');
    ASSERT_TRUE(p.CStyle());
    double v = 5;
    p.DefineVariable(QStringLiteral("v"), &v);
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"fact(4)", 24}, {"div(7, 2)", 3}, {"7 % 4", 3},       {"perc(50)", 0.5}, {"1 == 1", 1},
        {"1 != 1", 0},   {"!1", 0},        {"6 && 3 || 8", 10}, {"v = 3", 3},
    };
    // In C spelling "%" is modulo (7 % 4 = 3), "=" assigns to v and "==" compares. "&&" and "||"
    // are bitwise: 6 and 3 is 2, then 2 or 8 is 10.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(p.GetResults(p.AddExpression(QString::fromUtf8(c.text))), c.value);
    }
    EXPECT_DOUBLE_EQ(v, 3);
    // fact exists, with a description, only in C spelling.
    EXPECT_EQ(p.GetFunctionDescription(QStringLiteral("fact")), QStringLiteral("factorial"));

    // Switching back brings in "!" and "mod" and removes fact from the known names. random, known
    // in this spelling, keeps its description.
    p.SetCStyle(false);
    EXPECT_DOUBLE_EQ(p.GetResults(p.AddExpression(QStringLiteral("4!"))), 24);
    EXPECT_DOUBLE_EQ(p.GetResults(p.AddExpression(QStringLiteral("7 mod 4"))), 3);
    EXPECT_TRUE(p.GetFunctionDescription(QStringLiteral("fact")).isEmpty());
    EXPECT_EQ(p.GetFunctionDescription(QStringLiteral("random")), QStringLiteral("random number between 0 and 1"));
}

TEST(Expr, SeparatorsAndDefinitions)
{
    TExpressionParser p;
    // The argument separator is set first. Making the decimal separator the same character then
    // moves the argument separator to ";", and it moves back to "," when the decimal one becomes
    // ";".
    p.SetArgSeparator(u',');
    p.SetDecimSeparator(u',');
    EXPECT_EQ(p.ArgSeparator(), u';');
    // With ',' as decimal separator, "max(1,5; 2)" means max(1.5, 2) = 2.
    EXPECT_DOUBLE_EQ(p.GetResults(p.AddExpression(QStringLiteral("max(1,5; 2)"))), 2);
    p.SetDecimSeparator(u';');
    EXPECT_EQ(p.ArgSeparator(), u',');

    p.SetDecimSeparator(u'.');
    // The callback receives the arguments as an array. The last number is the argument count that
    // calls are checked against.
    p.DefineFunction(QStringLiteral("twice"), QStringLiteral("double it"), [](const double *a) { return 2 * a[0]; }, 1);
    // The call matches without regard to case: 2 x (2 x 3) = 12.
    const int i = p.AddExpression(QStringLiteral("twice(TWICE(3))"));
    EXPECT_DOUBLE_EQ(p.GetResults(i), 12);
    // Replacing keeps the name and its argument count but swaps the callback, so the newly
    // compiled twice(1) gives 3 x 1. Optimization is turned off before that text is compiled.
    p.ReplaceFunction(QStringLiteral("twice"), [](const double *a) { return 3 * a[0]; }, 1);
    p.SetOptimize(false);
    EXPECT_DOUBLE_EQ(p.GetResults(p.AddExpression(QStringLiteral("twice(1)"))), 3);
    try {
        // A replacement must keep the argument count: asking for 2 where 1 was defined is refused
        // with this message.
        p.ReplaceFunction(QStringLiteral("twice"), [](const double *) { return 0.0; }, 2);
        ADD_FAILURE() << "no error";
    } catch (const EParserException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Error in math expression: Cannot replace variable/function NFuntionArg doesn't match"));
    }
    try {
        // The test expects this definition to be refused with "Too many arguments", without the
        // usual prefix.
        p.DefineFunction(QStringLiteral("big"), QString(), [](const double *) { return 0.0; }, 7, true, 30);
        ADD_FAILURE() << "no error";
    } catch (const EParserException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Too many arguments"));
    }

    QString name = QStringLiteral("Abc");
    // Held by pointer like the numeric variables, so later assignments to name are seen when s is
    // evaluated again.
    p.DefineStringVariable(QStringLiteral("who"), &name);
    const int s = p.AddExpression(QStringLiteral("who = 'Abc'"));
    // The text is lower-cased while compiling, the variable's value is not.
    EXPECT_DOUBLE_EQ(p.GetResults(s), 0);
    name = QStringLiteral("abc");
    EXPECT_DOUBLE_EQ(p.GetResults(s), 1);
    // A function defined by the caller is listed by GetFunctionNames.
    EXPECT_TRUE(p.GetFunctionNames().contains(QStringLiteral("twice")));
}

} // namespace
