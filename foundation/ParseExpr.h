#pragma once
// A small evaluator of arithmetic and logical expressions written as text, with named variables
// bound to the caller's storage. The message box uses it for the width of its SIZE markup
// ("TitleWidth*3.5"); the rest of the language is there so that any such text keeps working.
//
// Every number is a double; logical results are 1 and 0. Names are matched without regard to case.
// Every error, at compile time or at evaluation, is an EParserException: arithmetic faults
// (division by zero, results that are not finite, integer operands outside 64 bits) never reach
// the platform as traps or undefined behaviour.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

class EParserException : public std::runtime_error {
public:
    explicit EParserException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

enum TVarType { vtDouble, vtBoolean, vtString, vtLeftBracket, vtRightBracket, vtComma };

// Evaluation routine of a numeric function or operator: the operands, in order.
using TDoubleFunc = std::function<double(const double *args)>;
// Evaluation routine of a string function: the string operands, in order; the result is a number.
using TStringFunc = std::function<double(const QStringList &args)>;

// The most operands a function or operator may take.
constexpr int MaxFunctionArg = 6;

// A word of the language: a constant, a variable, a function or operator, or punctuation.
class TExprWord {
public:
    explicit TExprWord(const QString &name) : FName(name) {}
    virtual ~TExprWord() = default;
    TExprWord(const TExprWord &) = delete;
    TExprWord &operator=(const TExprWord &) = delete;

    QString Name() const { return FName; }
    virtual TVarType VarType() const = 0;
    // Its value is read at each evaluation (never folded into a constant).
    virtual bool CanVary() const { return false; }
    virtual bool IsFunction() const { return false; }
    virtual QString Description() const { return {}; }

protected:
    QString FName;
};

class TDoubleConstant : public TExprWord {
public:
    TDoubleConstant(const QString &name, double value) : TExprWord(name), FValue(value) {}
    TVarType VarType() const override { return vtDouble; }
    virtual double Value() const { return FValue; }

protected:
    double FValue;
};

class TBooleanConstant : public TDoubleConstant {
public:
    TBooleanConstant(const QString &name, bool value) : TDoubleConstant(name, value ? 1 : 0) {}
    TVarType VarType() const override { return vtBoolean; }
};

// A named constant of the word table (such as "pi"), with its description.
class TNamedConstant : public TDoubleConstant {
public:
    TNamedConstant(const QString &name, double value, const QString &description)
        : TDoubleConstant(name, value), FDescription(description) {}
    QString Description() const override { return FDescription; }

private:
    QString FDescription;
};

// A name that no table knows: it reads 0 until an assignment stores into it.
class TGeneratedVariable : public TDoubleConstant {
public:
    explicit TGeneratedVariable(const QString &name) : TDoubleConstant(name, 0) {}
    bool CanVary() const override { return true; }
    void SetValue(double value) { FValue = value; }
};

// A number held by the caller; read through the pointer at each evaluation.
class TDoubleVariable : public TExprWord {
public:
    TDoubleVariable(const QString &name, double *value) : TExprWord(name), FValue(value) {}
    TVarType VarType() const override { return vtDouble; }
    bool CanVary() const override { return true; }
    double *ValuePtr() const { return FValue; }
    void SetValuePtr(double *value) { FValue = value; }

private:
    double *FValue;
};

class TStringConstant : public TExprWord {
public:
    TStringConstant(const QString &name, const QString &value) : TExprWord(name), FValue(value) {}
    TVarType VarType() const override { return vtString; }
    QString Value() const { return FValue; }

private:
    QString FValue;
};

class TStringVariable : public TExprWord {
public:
    TStringVariable(const QString &name, QString *value) : TExprWord(name), FValue(value) {}
    TVarType VarType() const override { return vtString; }
    bool CanVary() const override { return true; }
    QString *ValuePtr() const { return FValue; }
    void SetValuePtr(QString *value) { FValue = value; }

private:
    QString *FValue;
};

// How the compiler treats a function or operator beyond its evaluation routine.
enum class TFunctionRole {
    Plain,     // operands are evaluated, then the routine runs
    Prefix,    // one-operand operator written before its operand
    Postfix,   // one-operand operator written after its operand ("!" and "%")
    Assign,    // stores the right value in the left variable
    Increment, // adds 1 to its variable
    Decrement, // subtracts 1 from its variable
    Condition, // "if": only the chosen branch is evaluated
    Bitwise,   // logical when every operand is logical, otherwise a number
};

// An operator or function.
class TFunction : public TExprWord {
public:
    TFunction(const QString &name, const QString &description, TDoubleFunc func, int nArgs,
              bool isOper = false, int operPrec = 0, TFunctionRole role = TFunctionRole::Plain);
    TVarType VarType() const override { return vtDouble; }
    bool IsFunction() const override { return true; }
    QString Description() const override { return FDescription; }

    bool IsOper() const { return FIsOper; }
    int OperPrec() const { return FOperPrec; }
    int NFunctionArg() const { return FNFunctionArg; }
    TFunctionRole Role() const { return FRole; }
    bool IsPrefixOper() const;
    bool IsPostfixOper() const { return FIsOper && FRole == TFunctionRole::Postfix; }
    bool IsBinaryOper() const { return FIsOper && FNFunctionArg == 2; }
    // Whether this function takes strings (string functions and string comparisons).
    virtual bool AcceptsStrings() const { return false; }
    virtual bool TakesOnlyStrings() const { return false; }

    double Call(const double *args) const { return FDoubleFunc(args); }
    void Replace(TDoubleFunc func) { FDoubleFunc = std::move(func); }

protected:
    bool FIsOper;
    int FOperPrec;
    int FNFunctionArg;
    QString FDescription;
    TDoubleFunc FDoubleFunc;
    TFunctionRole FRole;
};

// A function or operator whose result is logical.
class TBooleanFunction : public TFunction {
public:
    using TFunction::TFunction;
    TVarType VarType() const override { return vtBoolean; }
};

// A function whose result changes from one evaluation to the next (never folded).
class TVaryingFunction : public TFunction {
public:
    using TFunction::TFunction;
    bool CanVary() const override { return true; }
};

// A function of strings giving a number.
class TSimpleStringFunction : public TFunction {
public:
    TSimpleStringFunction(const QString &name, const QString &description, TStringFunc func, int nArgs);
    bool AcceptsStrings() const override { return true; }
    bool TakesOnlyStrings() const override { return true; }
    double CallStrings(const QStringList &args) const { return FStringFunc(args); }

protected:
    TStringFunc FStringFunc;
};

class TVaryingStringFunction : public TSimpleStringFunction {
public:
    using TSimpleStringFunction::TSimpleStringFunction;
    bool CanVary() const override { return true; }
};

// A comparison: of two numbers through the numeric routine, of two strings through the string one.
class TLogicalStringOper : public TBooleanFunction {
public:
    TLogicalStringOper(const QString &name, const QString &description, TDoubleFunc func,
                       TStringFunc stringFunc, int operPrec);
    bool AcceptsStrings() const override { return true; }
    double CallStrings(const QStringList &args) const { return FStringFunc(args); }

private:
    TStringFunc FStringFunc;
};

class TLeftBracket : public TExprWord {
public:
    using TExprWord::TExprWord;
    TVarType VarType() const override { return vtLeftBracket; }
};
class TRightBracket : public TExprWord {
public:
    using TExprWord::TExprWord;
    TVarType VarType() const override { return vtRightBracket; }
};
class TComma : public TExprWord {
public:
    using TExprWord::TExprWord;
    TVarType VarType() const override { return vtComma; }
};

struct TExprNode;
struct TExprValue {
    double d = 0;
    QString s;
};

class TCustomExpressionParser {
public:
    TCustomExpressionParser();
    virtual ~TCustomExpressionParser();
    TCustomExpressionParser(const TCustomExpressionParser &) = delete;
    TCustomExpressionParser &operator=(const TCustomExpressionParser &) = delete;

    QChar HexChar() const { return FHexChar; }
    void SetHexChar(QChar c) { FHexChar = c; }
    QChar DecimSeparator() const { return FDecimSeparator; }
    // Setting the decimal separator equal to the argument separator moves the argument separator
    // to ";" (after ",") or "," (after anything else), so that the two never clash.
    void SetDecimSeparator(QChar c);
    QChar ArgSeparator() const { return FArgSeparator; }
    void SetArgSeparator(QChar c) { FArgSeparator = c; }
    bool Optimize() const { return FOptimize; }
    void SetOptimize(bool on) { FOptimize = on; }

    // Adds or replaces a variable; the value is read at each evaluation.
    void DefineVariable(const QString &name, double *value);
    void DefineStringVariable(const QString &name, QString *value);
    // Adds a function (or, with isOper, an operator of that precedence). More than MaxFunctionArg
    // operands raises "Too many arguments".
    void DefineFunction(const QString &name, const QString &description, TDoubleFunc func, int nArgs,
                        bool isOper = false, int operPrec = 0);
    void DefineStringFunction(const QString &name, const QString &description, TStringFunc func, int nArgs);
    // Gives an existing function a new routine; compiled expressions use it from then on. The number
    // of operands must stay; a name that is not yet defined is added.
    void ReplaceFunction(const QString &name, TDoubleFunc func, int nArgs);

    QStringList GetFunctionNames() const;
    QString GetFunctionDescription(const QString &name) const;
    QStringList GetGeneratedVars() const;

    // The word list: every known word, by lower-case name.
    const std::map<QString, std::shared_ptr<TExprWord>> &WordsList() const { return FWords; }

protected:
    // Compiles a text into its tree; raises EParserException and keeps nothing on failure.
    std::unique_ptr<TExprNode> CompileExpression(const QString &text);
    TExprValue Evaluate(const TExprNode &node) const;
    TVarType ResultType(const TExprNode &node) const;

    void AddWord(std::shared_ptr<TExprWord> word);
    void RemoveWord(const QString &name);
    std::shared_ptr<TExprWord> FindWord(const QString &name) const;

    QChar FHexChar = u'$';
    QChar FDecimSeparator;
    QChar FArgSeparator;
    bool FOptimize = true;

private:
    std::map<QString, std::shared_ptr<TExprWord>> FWords;
};

class TExpressionParser : public TCustomExpressionParser {
public:
    TExpressionParser();
    ~TExpressionParser() override;

    // -1 for an empty text; the existing index for a text compiled before; otherwise compiles the
    // text (raising EParserException on an error) and returns its new index.
    int AddExpression(const QString &text);
    // The value of a stored expression; not-a-number for index -1.
    double GetResults(int index);
    // Raises "Error in math expression: Expression is not boolean" for a non-logical expression.
    bool GetAsBoolean(int index);
    // Numbers as "%.10g", logical results as "True" or "False", strings as they are.
    QString GetAsString(int index);
    QString GetAsHexadecimal(int index);

    int ExpressionCount() const { return int(Expressions.size()); }
    int CurrentIndex() const { return FCurrentIndex; }

protected:
    // The words of one spelling: the default one, or the C style.
    void AddStyleWords(bool cStyle);
    void RemoveStyleWords(bool cStyle);

private:
    TExprValue ValueAt(int index, TVarType *type);

    struct TCompiledExpression {
        QString text;
        std::unique_ptr<TExprNode> tree;
    };
    std::vector<TCompiledExpression> Expressions;
    int FCurrentIndex = -1;
};

// The same language with a second spelling of some operators (C style, the default here):
// "fact", "div" and "perc" are functions, "%" is the remainder, "||", "&&", "==", "=" (assignment),
// "!=" and "!" (not). Precedences are unchanged.
class TCStyleParser : public TExpressionParser {
public:
    TCStyleParser();
    bool CStyle() const { return FCStyle; }
    void SetCStyle(bool on);

private:
    bool FCStyle = false;
};
