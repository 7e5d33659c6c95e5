// The parser and code generator: one pass over the tokens, emitting instructions into the
// current function's state as each construct is recognised (the register conventions follow
// the reference compiler, so that values live in the same registers for the same time).
#include <cstring>
#include <memory>
#include <string>

#include "squirrel/sqcompiler.h"
#include "squirrel/sqfuncstate.h"
#include "squirrel/sqlexer.h"

namespace sq {
namespace {

// Compiles source text straight into a ProtoImage, with no syntax tree between: each grammar level
// parses its operands, which leave their registers on a target stack, then pops them and emits the
// instruction that combines them. fs_ is the function being compiled and es_ tells what the last
// operand was, so an assignment, call or increment can treat a local and a field differently.
// Forward jumps are emitted with a placeholder and patched through at() once their destination is
// known. A nested function swaps fs_ for a child state, restores it afterwards and hands the
// finished child to the parent. compile() runs this and turns a CompileFailure into an error in
// the result.
constexpr int kNoDeref = -1;
// Both markers are negative, so ExpState::deref can hold them beside real register numbers, which
// start at 0 with `this`.
constexpr int kDerefField = -2;
// Recursion limit of the parser (nested expressions, statements and functions): about 0.5 MB
// of stack at the limit (1 MB under the sanitizers).
constexpr int kMaxDepth = 500;

// deref and freevar travel up from the operand just parsed, while classOrDelete travels down from
// the construct that needs an unread field. expression() works on a fresh state and restores the
// old one, so in delete a[i] the index i is still read normally.
struct ExpState {
    int deref = kNoDeref;  // a local's register, kDerefField (object and key on the stack) or none
    bool freevar = false;  // an outer value or constant: cannot be assigned
    bool classOrDelete = false;  // the operand of class, delete or ++/--: its last field is not read
};

// The cast through unsigned char keeps a byte above 127 from being sign-extended where char is
// signed.
std::u16string ascii(const char* s) {
    std::u16string out;
    while (*s) out.push_back(char16_t(static_cast<unsigned char>(*s++)));
    return out;
}

class Parser {
public:
    // The constants list is held by reference and changed while parsing, so it has to outlive the
    // parser.
    Parser(std::u16string_view source, std::u16string_view sourceName, const CompileOptions& options,
           CompileConstants& constants)
        : lex_(source), sourceName_(sourceName), lineInfo_(options.lineInfo), consts_(constants) {}

    // The outermost FuncState lives in this call's frame and fs_ points at it, so the parse
    // methods can be used only while this call runs.
    std::unique_ptr<ProtoImage> compileMain() {
        FuncState main(nullptr, lex_);
        fs_ = &main;
        main.addParameter(u"this");
        // Taken after `this` gets its register, so cleaning up to this level frees top-level
        // locals but leaves `this` until the final setStackTop(0).
        int stack = main.stackTop();
        // Loads the first token; the parse methods expect tok() to hold the token they are to look
        // at.
        next();
        while (tok() != TK_EOB) {
            statement();
            // A statement that ended in a brace needs no terminator, so while (a) {} b() is
            // accepted on one line.
            if (lex_.prevToken != '}') optionalSemicolon();
        }
        cleanStack(stack);
        main.addLineInfo(lex_.line, lineInfo_, true);
        main.emit(Op::RETURN, 0xFF);
        main.setStackTop(0);
        return main.build(sourceName_, ProtoValue::ofString(u"main"));
    }

private:
    // Counts the level for as long as the guard is in scope. Parentheses cost two levels each, one
    // in expression() and one in prefixedExpr(): a top-level expression statement inside N pairs
    // uses 1 + 2 * (N + 1), so 248 pairs reach 499 and one more pair fails. If the constructor
    // itself fails the count is not taken back, as that error ends the parse.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.error(u"nesting too deep");
        }
        ~DepthGuard() { --p_.depth_; }
        Parser& p_;
    };

    // ---- tokens ----
    int tok() const { return lex_.token; }
    void next() { lex_.next(); }
    [[noreturn]] void error(const std::u16string& m) const { lex_.fail(m); }

    // Checks the current token and steps over it, so on return tok() is the one after. Values up
    // to 255 are the character itself and are quoted as such; larger ones are token codes, shown
    // by a fixed class name or by the lexer's text for them.
    void expect(int t) {
        if (tok() != t) {
            if (t > 255) {
                const char* fixed = nullptr;
                switch (t) {
                case TK_IDENTIFIER: fixed = "IDENTIFIER"; break;
                case TK_STRING_LITERAL: fixed = "STRING_LITERAL"; break;
                case TK_INTEGER: fixed = "INTEGER"; break;
                case TK_FLOAT: fixed = "FLOAT"; break;
                default: break;
                }
                error(u"expected '" + (fixed ? ascii(fixed) : Lexer::tokenText(t)) + u"'");
            }
            error(u"expected '" + std::u16string(1, char16_t(t)) + u"'");
        }
        next();
    }

    // svalue belongs to the current token, so it is copied before next() moves on. On a mismatch
    // expect() reports the error and does not come back.
    std::u16string expectIdentifier() {
        if (tok() != TK_IDENTIFIER) expect(TK_IDENTIFIER);
        std::u16string id = lex_.svalue;
        next();
        return id;
    }

    // A line break counts when it lies between the last consumed token and the current one, which
    // has already been read ahead. A closing brace ends the statement without being consumed, as
    // the enclosing block still needs it.
    bool isEndOfStatement() const {
        return lex_.prevToken == '\n' || tok() == TK_EOB || tok() == '}' || tok() == ';';
    }

    // Consumes a semicolon if there is one; otherwise a line break, closing brace or end of input
    // must follow, so a b on one line is an error.
    void optionalSemicolon() {
        if (tok() == ';') {
            next();
            return;
        }
        if (!isEndOfStatement()) error(u"end of statement expected (; or lf)");
    }

    // ---- helpers over the function state ----
    int pushTarget(int reg = -1) { return fs_->pushTarget(reg); }
    int popTarget() { return fs_->popTarget(); }
    int topTarget() const { return fs_->topTarget(); }
    void emit(Op op, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0) { fs_->emit(op, a0, a1, a2, a3); }
    int literal(const std::u16string& s) { return fs_->literal(ProtoValue::ofString(s)); }

    // Callers save stackTop() before a block and pass it back here, which releases the registers
    // of the locals declared in between.
    void cleanStack(int n) {
        if (fs_->stackTop() != n) fs_->setStackTop(n);
    }

    // A negative target means a new register is wanted. Values from 0 up travel inside the
    // instruction, so 7 becomes LOADINT with 7 in arg1; a negative value is stored as a literal
    // and arg1 holds its index instead.
    void emitLoadInt(int32_t v, int target) {
        if (target < 0) target = pushTarget();
        if (v >= 0)
            emit(Op::LOADINT, target, v);
        else
            emit(Op::LOAD, target, fs_->literal(ProtoValue::ofInt(v)));
    }

    void emitLoadFloat(float v, int target) {
        if (target < 0) target = pushTarget();
        int32_t bits;
        // Copies the bit pattern without converting the number: 1.0 travels as 0x3F800000, not as
        // 1.
        std::memcpy(&bits, &v, 4);
        emit(Op::LOADFLOAT, target, bits);
    }

    // The second operand was pushed last, so it comes off first. Both are popped before the result
    // is pushed, which lets the result take over a temporary's register.
    void emit2ArgsOp(Op op, int p3 = 0) {
        int p2 = popTarget();
        int p1 = popTarget();
        emit(op, pushTarget(), p1, p2, p3);
    }

    // Expects object, key and value on the target stack in that order and replaces the three by
    // one result, so an assignment can itself be used as a value. Statements that do not want that
    // result pop it.
    void emitDerefOp(Op op) {
        int val = popTarget();
        int key = popTarget();
        int src = popTarget();
        emit(op, pushTarget(), src, key, val);
    }

    // A local used as an operand is just its own register number on the target stack. Call
    // arguments must lie in consecutive registers, so a local is copied into a fresh one here.
    void moveIfCurrentTargetIsLocal() {
        int trg = topTarget();
        if (fs_->isLocal(trg)) {
            trg = popTarget();
            emit(Op::MOVE, pushTarget(), trg);
        }
    }

    // The pointer leads into the list itself, so use it before the next setConstant(), which may
    // overwrite the entry or move the list.
    const CompileConstant* findConstant(const std::u16string& name) const {
        for (const CompileConstant& c : consts_)
            if (c.name == name) return &c;
        return nullptr;
    }

    // Declaring a name again replaces the entry in place. Code parsed earlier keeps the old value,
    // because factor() writes constants into the instructions.
    void setConstant(CompileConstant c) {
        for (CompileConstant& old : consts_)
            if (old.name == c.name) {
                old = std::move(c);
                return;
            }
        consts_.push_back(std::move(c));
    }

    // ---- statements ----
    void statements() {
        while (tok() != '}' && tok() != TK_DEFAULT && tok() != TK_CASE) {
            statement();
            // A semicolon may already be gone, either as an empty statement or because
            // constStatement() took it.
            if (lex_.prevToken != '}' && lex_.prevToken != ';') optionalSemicolon();
        }
    }

    // Leaves the target stack as it found it, apart from registers that became locals. In most
    // cases the terminator is left to the caller, which lets forStatement() and ifStatement()
    // decide what may follow.
    void statement() {
        DepthGuard guard(*this);
        fs_->addLineInfo(lex_.line, lineInfo_, false);
        switch (tok()) {
        case ';': next(); break;
        case TK_IF: ifStatement(); break;
        case TK_WHILE: whileStatement(); break;
        case TK_DO: doWhileStatement(); break;
        case TK_FOR: forStatement(); break;
        case TK_FOREACH: foreachStatement(); break;
        case TK_SWITCH: switchStatement(); break;
        case TK_LOCAL: localDeclStatement(); break;
        case TK_RETURN:
        case TK_YIELD: {
            Op op = tok() == TK_RETURN ? Op::RETURN : Op::YIELD;
            // A single yield anywhere in the body marks the whole function as a generator.
            if (op == Op::YIELD) fs_->generator = true;
            next();
            if (!isEndOfStatement()) {
                // Position just before the code of the returned expression; a bare return or yield
                // records -1 instead.
                int retexp = fs_->pos();
                commaExpr();
                // The traps are removed after the expression is evaluated, so an exception thrown
                // by it still reaches the enclosing catch. A return leaves all try blocks of the
                // function at once; a yield resumes inside them and keeps them.
                if (op == Op::RETURN && fs_->traps > 0) emit(Op::POPTRAP, fs_->traps, 0);
                fs_->returnExp = retexp;
                emit(op, 1, popTarget());
            } else {
                if (op == Op::RETURN && fs_->traps > 0) emit(Op::POPTRAP, fs_->traps, 0);
                fs_->returnExp = -1;
                // With 0xFF in arg0 there is no value to return; the form with a value uses 1 and
                // puts its register in arg1.
                emit(op, 0xFF);
            }
            break;
        }
        case TK_BREAK:
            loopExit(fs_->breakTargets, fs_->unresolvedBreaks, u"'break' has to be in a loop block");
            break;
        case TK_CONTINUE:
            loopExit(fs_->continueTargets, fs_->unresolvedContinues, u"'continue' has to be in a loop block");
            break;
        case TK_FUNCTION: functionStatement(); break;
        case TK_CLASS: classStatement(); break;
        case TK_ENUM: enumStatement(); break;
        case '{': {
            int stack = fs_->stackTop();
            next();
            statements();
            expect('}');
            cleanStack(stack);
            break;
        }
        case TK_TRY: tryCatchStatement(); break;
        case TK_THROW:
            next();
            commaExpr();
            emit(Op::THROW, popTarget());
            break;
        case TK_CONST: constStatement(); break;
        default:
            commaExpr();
            // The value of an expression statement is unused, but its register must still come off
            // the target stack or later pops would take the wrong one.
            popTarget();
            break;
        }
        // No shortcut joins the last instruction of a statement with the first of the next.
        fs_->snoozeOpt();
    }

    // Loops and switches collect their break and continue jumps and patch them at the end.
    struct BreakableBlock {
        size_t breaks;
        size_t continues;
    };
    // The pushed zeros count the try blocks open inside this loop; tryCatchStatement() changes
    // them and loopExit() reads them.
    BreakableBlock beginBreakable() {
        fs_->breakTargets.push_back(0);
        fs_->continueTargets.push_back(0);
        return {fs_->unresolvedBreaks.size(), fs_->unresolvedContinues.size()};
    }
    // Call it after the loop's last instruction, because breaks are aimed just past the current
    // position. Jump distances count from the instruction after the jump, and a target names the
    // instruction before the one to run next: a continue at 20 with target 9 gets 9 - 20 = -11,
    // and 21 - 11 = 10 is where execution goes on.
    void endBreakable(const BreakableBlock& b, int continueTarget) {
        resolveBreaks(b.breaks);
        while (fs_->unresolvedContinues.size() > b.continues) {
            int p = fs_->unresolvedContinues.back();
            fs_->unresolvedContinues.pop_back();
            fs_->at(p).arg1 = continueTarget - p;
        }
        fs_->breakTargets.pop_back();
        fs_->continueTargets.pop_back();
    }
    // Separate from endBreakable() because a switch collects breaks but leaves continue jumps for
    // the loop around it.
    void resolveBreaks(size_t keep) {
        while (fs_->unresolvedBreaks.size() > keep) {
            int p = fs_->unresolvedBreaks.back();
            fs_->unresolvedBreaks.pop_back();
            fs_->at(p).arg1 = fs_->pos() - p;
        }
    }

    void ifStatement() {
        next();
        expect('(');
        commaExpr();
        expect(')');
        emit(Op::JZ, popTarget());
        int jnepos = fs_->pos();
        int stack = fs_->stackTop();
        statement();
        // Takes the semicolon in if (a) b; else c, so that the else behind it is seen below.
        if (tok() != '}' && tok() != TK_ELSE) optionalSemicolon();
        cleanStack(stack);
        // Say JZ is at 10 and the body at 11 to 13, so this is 13. Without else the distance is 3
        // and leads to 14. With else, a JMP sits at 14 and the distance grows by one to 4, leading
        // to 15, the first instruction of the else part.
        int endifblock = fs_->pos();
        if (tok() == TK_ELSE) {
            emit(Op::JMP);
            int jmppos = fs_->pos();
            next();
            statement();
            optionalSemicolon();
            cleanStack(stack);
            fs_->at(jmppos).arg1 = fs_->pos() - jmppos;
            fs_->at(jnepos).arg1 = endifblock - jnepos + 1;
        } else {
            fs_->at(jnepos).arg1 = endifblock - jnepos;
        }
    }

    void whileStatement() {
        // The last instruction before the condition: both the jump back and continue use it, so
        // the condition is tested again each time.
        int jmppos = fs_->pos();
        next();
        expect('(');
        commaExpr();
        expect(')');
        BreakableBlock b = beginBreakable();
        emit(Op::JZ, popTarget());
        int jzpos = fs_->pos();
        int stack = fs_->stackTop();
        statement();
        cleanStack(stack);
        // The jump is not emitted yet, hence the extra -1. With jmppos 9 and the body ending at 15
        // the distance is 9 - 15 - 1 = -7; the jump lands at 16, and 17 - 7 = 10 is the start of
        // the condition.
        emit(Op::JMP, 0, jmppos - fs_->pos() - 1);
        fs_->at(jzpos).arg1 = fs_->pos() - jzpos;
        endBreakable(b, jmppos);
    }

    void doWhileStatement() {
        next();
        int jzpos = fs_->pos();
        int stack = fs_->stackTop();
        BreakableBlock b = beginBreakable();
        statement();
        cleanStack(stack);
        expect(TK_WHILE);
        // continue must still test the condition, so its target is taken after the body and not at
        // the top of the loop.
        int continuetrg = fs_->pos();
        expect('(');
        commaExpr();
        expect(')');
        emit(Op::JNZ, popTarget(), jzpos - fs_->pos() - 1);
        endBreakable(b, continuetrg);
    }

    // The step is written before the body but has to run after it. Its instructions are therefore
    // generated in place, copied out, removed, and emitted again behind the body. The outer scope
    // level keeps a loop variable alive for condition, step and body.
    void forStatement() {
        next();
        int scope = fs_->stackTop();
        expect('(');
        if (tok() == TK_LOCAL)
            localDeclStatement();
        else if (tok() != ';') {
            commaExpr();
            popTarget();
        }
        expect(';');
        // The loop jumps back to just after this point, so the first instruction of the condition
        // must not be merged with the initialiser.
        fs_->snoozeOpt();
        int jmppos = fs_->pos();
        // Stays -1 when the condition is left out; then there is no exit jump and the loop ends
        // only by other means such as break.
        int jzpos = -1;
        if (tok() != ';') {
            commaExpr();
            emit(Op::JZ, popTarget());
            jzpos = fs_->pos();
        }
        expect(';');
        fs_->snoozeOpt();
        // Index the first step instruction will get. If the position is 20 and the step fills 21
        // to 23, the size is 23 - 21 + 1 = 3; an empty step gives 20 - 21 + 1 = 0, and nothing is
        // moved.
        int expstart = fs_->pos() + 1;
        if (tok() != ')') {
            commaExpr();
            popTarget();
        }
        expect(')');
        fs_->snoozeOpt();
        int expend = fs_->pos();
        int expsize = expend - expstart + 1;
        std::vector<Instruction> step;
        // Jumps inside the step hold relative distances, so they stay right when the whole run
        // moves, provided its length and order do not change.
        for (int i = 0; i < expsize; ++i) step.push_back(fs_->at(expstart + i));
        if (expsize > 0) fs_->popInstructions(expsize);
        BreakableBlock b = beginBreakable();
        int stack = fs_->stackTop();
        statement();
        // Taken between body and step, so continue runs the step before the next test.
        int continuetrg = fs_->pos();
        // The step was already shortened when it was parsed; joining its instructions again
        // could move the target of a jump inside it (&&, ||, ?:).
        for (const Instruction& i : step) {
            fs_->snoozeOpt();
            fs_->emit(i);
        }
        emit(Op::JMP, 0, jmppos - fs_->pos() - 1);
        if (jzpos >= 0) fs_->at(jzpos).arg1 = fs_->pos() - jzpos;
        cleanStack(stack);
        endBreakable(b, continuetrg);
        cleanStack(scope);
    }

    void foreachStatement() {
        next();
        expect('(');
        std::u16string valname = expectIdentifier();
        std::u16string idxname;
        if (tok() == ',') {
            // The first name was read as the value; a comma shows that it was the index.
            idxname = valname;
            next();
            valname = expectIdentifier();
        } else {
            // A hidden local fills the index register, so the layout of index, value and iterator
            // is the same whether or not the script names an index.
            idxname = u"@INDEX@";
        }
        expect(TK_IN);
        int scope = fs_->stackTop();
        // Compiled before the loop variables are declared, so in foreach (x in x) the second x is
        // the one from outside.
        expression();
        expect(')');
        // The container stays on the target stack for the whole loop, which keeps its register
        // from being reused; the popTarget() at the end releases it.
        int container = topTarget();
        int indexpos = fs_->pushLocal(idxname);
        emit(Op::LOADNULLS, indexpos, 1);
        int valuepos = fs_->pushLocal(valname);
        emit(Op::LOADNULLS, valuepos, 1);
        // FOREACH and POSTFOREACH are given only the index register, so the index, value and
        // iterator locals have to be pushed in this order with nothing between them.
        int itrpos = fs_->pushLocal(u"@ITERATOR@");
        emit(Op::LOADNULLS, itrpos, 1);
        int jmppos = fs_->pos();
        emit(Op::FOREACH, container, 0, indexpos);
        int foreachpos = fs_->pos();
        emit(Op::POSTFOREACH, container, 0, indexpos);
        BreakableBlock b = beginBreakable();
        statement();
        emit(Op::JMP, 0, jmppos - fs_->pos() - 1);
        fs_->at(foreachpos).arg1 = fs_->pos() - foreachpos;
        // Both instructions store the distance counted from FOREACH, so the second holds the same
        // number as the first and not one less. Changing either has to be done together with the
        // code that executes them.
        fs_->at(foreachpos + 1).arg1 = fs_->pos() - foreachpos;
        // One before FOREACH, so that continue fetches the next element.
        endBreakable(b, foreachpos - 1);
        cleanStack(scope);
        popTarget();
    }

    // Each case becomes a test, a JZ to the next test, and its body; a JMP after the body skips
    // the next test, which gives the usual fall-through. The switched value stays on the target
    // stack until the closing brace, as every test reads its register.
    void switchStatement() {
        next();
        expect('(');
        commaExpr();
        expect(')');
        expect('{');
        int expr = topTarget();
        bool first = true;
        int tonextcondjmp = -1;
        int skipcondjmp = -1;
        size_t breaks = fs_->unresolvedBreaks.size();
        // Only a break target is pushed: continue inside a switch still belongs to the loop around
        // it.
        fs_->breakTargets.push_back(0);
        while (tok() == TK_CASE) {
            if (!first) {
                emit(Op::JMP, 0, 0);
                skipcondjmp = fs_->pos();
                // Patched after the JMP above, so a failed test skips that JMP too. With JZ at 25
                // and the JMP at 31 the distance is 6, and 26 + 6 = 32 starts the next test.
                fs_->at(tonextcondjmp).arg1 = fs_->pos() - tonextcondjmp;
            }
            next();
            expression();
            expect(':');
            int trg = popTarget();
            // A case value held in a local is compared into a fresh register, not over the local.
            int eqtarget = fs_->isLocal(trg) ? pushTarget() : trg;
            emit(Op::EQ, eqtarget, trg, expr);
            emit(Op::JZ, eqtarget, 0);
            if (eqtarget != trg) popTarget();
            // Now that the test is emitted, the previous body's JMP can pass it: from 31, with
            // this JZ at 34, the distance is 3 and leads to 35, the body of this case.
            if (skipcondjmp != -1) fs_->at(skipcondjmp).arg1 = fs_->pos() - skipcondjmp;
            tonextcondjmp = fs_->pos();
            int stack = fs_->stackTop();
            statements();
            fs_->setStackTop(stack);
            first = false;
        }
        // The last failed test goes to the default body if there is one, otherwise past the
        // switch. The last case body has no JMP and simply runs on into default.
        if (tonextcondjmp != -1) fs_->at(tonextcondjmp).arg1 = fs_->pos() - tonextcondjmp;
        if (tok() == TK_DEFAULT) {
            next();
            expect(':');
            int stack = fs_->stackTop();
            statements();
            fs_->setStackTop(stack);
        }
        expect('}');
        popTarget();
        resolveBreaks(breaks);
        fs_->breakTargets.pop_back();
    }

    void localDeclStatement() {
        next();
        do {
            std::u16string name = expectIdentifier();
            if (tok() == '=') {
                next();
                expression();
                // A temporary is popped and pushed again into the same register, so no MOVE is
                // needed. In local b = a the source is the register of a, the destination is a new
                // one, and the value is copied.
                int src = popTarget();
                int dest = pushTarget();
                if (dest != src) emit(Op::MOVE, dest, src);
            } else {
                emit(Op::LOADNULLS, pushTarget(), 1);
            }
            // Popping the target and declaring the local at once makes the local take over the
            // register that already holds its value. The name is declared after its initialiser,
            // so local x = x reads the earlier x.
            popTarget();
            fs_->pushLocal(name);
        } while (tok() == ',' && (next(), true));
    }

    // Starts from `this` in register 0 and reads every name but the last. For function a::b() it
    // emits a GET of "a" from `this`, then leaves that object, the key "b" and the closure for
    // NEWSLOT. A plain function f() stores "f" in `this`.
    void functionStatement() {
        next();
        std::u16string id = expectIdentifier();
        pushTarget(0);
        emit(Op::LOAD, pushTarget(), literal(id));
        if (tok() == TK_DOUBLE_COLON) emit2ArgsOp(Op::GET);
        while (tok() == TK_DOUBLE_COLON) {
            next();
            id = expectIdentifier();
            emit(Op::LOAD, pushTarget(), literal(id));
            if (tok() == TK_DOUBLE_COLON) emit2ArgsOp(Op::GET);
        }
        expect('(');
        createFunction(ProtoValue::ofString(id));
        // createFunction() has just appended the function to the list, so the last index is the
        // right one; no other function may be created between the two calls.
        emit(Op::CLOSURE, pushTarget(), int(fs_->functions.size()) - 1, 0);
        emitDerefOp(Op::NEWSLOT);
        popTarget();
    }

    void classStatement() {
        next();
        ExpState saved = es_;
        es_.deref = kNoDeref;
        // Keeps the last part of the name as object and key, so in class a.b only a is read and
        // the class is then stored under "b".
        es_.classOrDelete = true;
        prefixedExpr();
        if (es_.deref == kNoDeref) error(u"invalid class name");
        if (es_.deref != kDerefField) error(u"cannot create a class in a local with the syntax(class <local>)");
        classExp();
        emitDerefOp(Op::NEWSLOT);
        popTarget();
        es_ = saved;
    }

    // Accepts a single literal token. There is no expression or sign handling, so const X = -1
    // ends in the error.
    ProtoValue expectScalar() {
        ProtoValue v;
        switch (tok()) {
        case TK_INTEGER: v = ProtoValue::ofInt(lex_.nvalue); break;
        case TK_FLOAT: v = ProtoValue::ofFloat(lex_.fvalue); break;
        case TK_STRING_LITERAL: v = ProtoValue::ofString(lex_.svalue); break;
        default: error(u"scalar expected : integer,float or string");
        }
        next();
        return v;
    }

    void enumStatement() {
        next();
        CompileConstant c;
        c.name = expectIdentifier();
        c.isEnum = true;
        expect('{');
        int32_t nval = 0;
        while (tok() != '}') {
            std::u16string key = expectIdentifier();
            ProtoValue val;
            if (tok() == '=') {
                next();
                val = expectScalar();
            } else {
                // Only members without a value advance the counter: in enum E { a, b = 10, c } a
                // is 0, b is 10 and c is 1.
                val = ProtoValue::ofInt(nval++);
            }
            bool replaced = false;
            for (auto& m : c.members)
                if (m.first == key) {
                    // A repeated member keeps its place and takes the later value, so keys in the
                    // list stay unique.
                    m.second = val;
                    replaced = true;
                }
            if (!replaced) c.members.emplace_back(std::move(key), std::move(val));
            if (tok() == ',') next();
        }
        // Registered once the whole body has been read, so an error inside the enum leaves an
        // earlier one of that name untouched.
        setConstant(std::move(c));
        next();
    }

    void constStatement() {
        next();
        CompileConstant c;
        c.name = expectIdentifier();
        expect('=');
        c.value = expectScalar();
        // Runs before the constant is registered, so a missing terminator leaves the name
        // undeclared.
        optionalSemicolon();
        setConstant(std::move(c));
    }

    // The body is bracketed by PUSHTRAP and POPTRAP, followed by a JMP over the catch part. The
    // trap's distance points just past that JMP, at the first instruction of the catch.
    void tryCatchStatement() {
        next();
        emit(Op::PUSHTRAP, 0, 0);
        fs_->traps++;
        // The loops keep their own counts next to fs_->traps because break leaves only the
        // innermost loop or switch. For a switch inside a try inside a loop, break removes no
        // trap, while continue, which leaves the try, removes one.
        if (!fs_->breakTargets.empty()) fs_->breakTargets.back()++;
        if (!fs_->continueTargets.empty()) fs_->continueTargets.back()++;
        int trappos = fs_->pos();
        statement();
        // The counts drop before the catch part is parsed, so a return or break in there does not
        // remove this trap a second time.
        fs_->traps--;
        emit(Op::POPTRAP, 1, 0);
        if (!fs_->breakTargets.empty()) fs_->breakTargets.back()--;
        if (!fs_->continueTargets.empty()) fs_->continueTargets.back()--;
        emit(Op::JMP, 0, 0);
        int jmppos = fs_->pos();
        fs_->at(trappos).arg1 = fs_->pos() - trappos;
        expect(TK_CATCH);
        expect('(');
        std::u16string exid = expectIdentifier();
        expect(')');
        int stack = fs_->stackTop();
        int exTarget = fs_->pushLocal(exid);
        // The register that receives the exception is known only after the body has been parsed,
        // so it is filled in here.
        fs_->at(trappos).arg0 = uint8_t(exTarget);
        statement();
        fs_->at(jmppos).arg1 = fs_->pos() - jmppos;
        cleanStack(stack);
    }

    // ---- expressions ----
    void commaExpr() {
        expression();
        while (tok() == ',') {
            popTarget();
            next();
            expression();
        }
    }

    // Handles assignment and ?: above the binary operators. The right side is parsed by calling
    // itself, so a = b = c assigns b first. es_ is put back on the way out, so what an inner
    // expression was does not reach the caller.
    void expression() {
        DepthGuard guard(*this);
        ExpState saved = es_;
        es_ = ExpState{};
        logicalOrExp();
        switch (tok()) {
        case '=':
        case TK_NEWSLOT:
        case TK_MINUSEQ:
        case TK_PLUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ: {
            int op = tok();
            int ds = es_.deref;
            bool freevar = es_.freevar;
            if (ds == kNoDeref) error(u"can't assign expression");
            next();
            expression();
            if (freevar) error(u"free variables cannot be modified");
            switch (op) {
            case TK_NEWSLOT:
                if (ds != kDerefField) error(u"can't 'create' a local slot");
                emitDerefOp(Op::NEWSLOT);
                break;
            case '=':
                if (ds == kDerefField) {
                    emitDerefOp(Op::SET);
                } else {
                    int src = popTarget();
                    // The left side is still on the target stack as the local's own register. It
                    // is left there as the value of the assignment.
                    int dst = topTarget();
                    emit(Op::MOVE, dst, src);
                }
                break;
            default:
                emitCompoundArith(op, ds == kDerefField);
                break;
            }
            break;
        }
        case '?': {
            next();
            emit(Op::JZ, popTarget());
            int jzpos = fs_->pos();
            // This target stays under both branches and ends up as the result; whichever branch
            // runs moves its value here.
            int trg = pushTarget();
            expression();
            int first = popTarget();
            if (trg != first) emit(Op::MOVE, trg, first);
            int endfirst = fs_->pos();
            emit(Op::JMP, 0, 0);
            int jmppos = fs_->pos();
            expect(':');
            expression();
            int second = popTarget();
            if (trg != second) emit(Op::MOVE, trg, second);
            fs_->at(jmppos).arg1 = fs_->pos() - jmppos;
            // The extra 1 passes the JMP that ends the first branch. With JZ at 10 and the first
            // branch at 11 and 12, the JMP is at 13 and the distance is 12 - 10 + 1 = 3, leading
            // to 14, where the second branch starts.
            fs_->at(jzpos).arg1 = endfirst - jzpos + 1;
            // The jump over the second branch lands on the next instruction, so that one must not
            // be merged with the MOVE before it.
            fs_->snoozeOpt();
            break;
        }
        default:
            break;
        }
        es_ = saved;
    }

    void emitCompoundArith(int tok, bool field) {
        int op = 0;
        switch (tok) {
        case TK_MINUSEQ: op = '-'; break;
        case TK_PLUSEQ: op = '+'; break;
        case TK_MULEQ: op = '*'; break;
        case TK_DIVEQ: op = '/'; break;
        case TK_MODEQ: op = '%'; break;
        }
        if (field) {
            int val = popTarget();
            int key = popTarget();
            int src = popTarget();
            // A field update needs object, key, value, result and operator, one more than the
            // instruction has room for, so object and value share arg1: registers 3 and 5 give
            // 0x30005. The value register has to fit in the lower 16 bits.
            emit(Op::COMPARITH, pushTarget(), (src << 16) | val, key, op);
        } else {
            int src = popTarget();
            int dst = popTarget();
            emit(Op::COMPARITHL, pushTarget(), dst, src, op);
        }
    }

    // break/continue: leave the try blocks entered inside the loop, then a jump patched when
    // the loop ends (targets hold the try depth of each enclosing loop).
    template <typename Targets, typename Jumps>
    void loopExit(const Targets& targets, Jumps& unresolved, const char16_t* outside) {
        if (targets.empty()) error(outside);
        // The jump skips the POPTRAP at the end of each try body, so the traps entered since the
        // loop or switch began are removed first.
        if (targets.back() > 0) emit(Op::POPTRAP, targets.back(), 0);
        // The distance is a placeholder that endBreakable() or resolveBreaks() overwrites.
        emit(Op::JMP, 0, -1234);
        unresolved.push_back(fs_->pos());
        next();
    }

    // The left operand is already on the target stack when this is called. After the right one is
    // parsed it comes off first, so the instruction holds the right operand before the left, the
    // reverse of emit2ArgsOp(). Clearing es_ makes a + b = c fail as an assignment.
    void binExp(Op op, void (Parser::*operand)(), int op3 = 0) {
        next();
        (this->*operand)();
        int op1 = popTarget();
        int op2 = popTarget();
        emit(op, pushTarget(), op1, op2, op3);
        es_.deref = kNoDeref;
        es_.freevar = false;
    }

    // `a || b` and `a && b`: OR/AND keeps the left value and jumps over the right operand when
    // it decides the result; otherwise the right operand's value lands in the same register.
    void shortCircuit(Op op, void (Parser::*rhs)()) {
        // A chain such as a || b || c nests through the right operand without passing
        // expression(), so it has to be counted here.
        DepthGuard guard(*this);
        int first = popTarget();
        // A temporary keeps its register, but for a local a new one is taken, so the right
        // operand's value does not overwrite the variable.
        int trg = pushTarget();
        emit(op, trg, 0, first, 0);
        int jpos = fs_->pos();
        if (trg != first) emit(Op::MOVE, trg, first);
        next();
        (this->*rhs)();
        fs_->snoozeOpt();
        int second = popTarget();
        if (trg != second) emit(Op::MOVE, trg, second);
        fs_->snoozeOpt();
        // With a in register 1, b in 2 and the target 3, a || b gives OR at 10, a MOVE at 11 and a
        // MOVE at 12; the distance is 2 and leads to 13, past both.
        fs_->at(jpos).arg1 = fs_->pos() - jpos;
        es_.deref = kNoDeref;
        es_.freevar = false;
    }

    void logicalOrExp() {
        logicalAndExp();
        if (tok() == TK_OR) shortCircuit(Op::OR, &Parser::logicalOrExp);
    }

    // in and instanceof share this level with &&. Since the right side of && is parsed by this
    // same method, a && b in c means a && (b in c), and a in b && c means (a in b) && c.
    void logicalAndExp() {
        bitwiseOrExp();
        for (;;) {
            switch (tok()) {
            case TK_AND: shortCircuit(Op::AND, &Parser::logicalAndExp); break;
            case TK_IN: binExp(Op::EXISTS, &Parser::bitwiseOrExp); break;
            case TK_INSTANCEOF: binExp(Op::INSTANCEOF, &Parser::bitwiseOrExp); break;
            default: return;
            }
        }
    }

    // From here down each level parses the tighter one first and then loops over its own
    // operators, which makes them group from the left.
    void bitwiseOrExp() {
        bitwiseXorExp();
        while (tok() == '|') binExp(Op::BITW, &Parser::bitwiseXorExp, kBwOr);
    }
    void bitwiseXorExp() {
        bitwiseAndExp();
        while (tok() == '^') binExp(Op::BITW, &Parser::bitwiseAndExp, kBwXor);
    }
    void bitwiseAndExp() {
        compExp();
        while (tok() == '&') binExp(Op::BITW, &Parser::compExp, kBwAnd);
    }
    // Equality and ordering share one level, so they group purely from the left: a == b < c means
    // (a == b) < c.
    void compExp() {
        shiftExp();
        for (;;) {
            switch (tok()) {
            case TK_EQ: binExp(Op::EQ, &Parser::shiftExp); break;
            case TK_NE: binExp(Op::NE, &Parser::shiftExp); break;
            case '>': binExp(Op::CMP, &Parser::shiftExp, kCmpG); break;
            case '<': binExp(Op::CMP, &Parser::shiftExp, kCmpL); break;
            case TK_GE: binExp(Op::CMP, &Parser::shiftExp, kCmpGE); break;
            case TK_LE: binExp(Op::CMP, &Parser::shiftExp, kCmpLE); break;
            default: return;
            }
        }
    }
    void shiftExp() {
        plusExp();
        for (;;) {
            switch (tok()) {
            case TK_USHIFTR: binExp(Op::BITW, &Parser::plusExp, kUShr); break;
            case TK_SHIFTL: binExp(Op::BITW, &Parser::plusExp, kShl); break;
            case TK_SHIFTR: binExp(Op::BITW, &Parser::plusExp, kShr); break;
            default: return;
            }
        }
    }
    // The operator's character is passed on as the operand that selects the operation. It is read
    // before binExp() steps over the token.
    void plusExp() {
        multExp();
        while (tok() == '+' || tok() == '-') binExp(Op::ARITH, &Parser::multExp, tok());
    }
    void multExp() {
        prefixedExpr();
        while (tok() == '*' || tok() == '/' || tok() == '%') binExp(Op::ARITH, &Parser::prefixedExpr, tok());
    }

    // Decides whether an object and key on the target stack are turned into their value now.
    // Assignments, calls and increments need the pair itself. Under classOrDelete only the last
    // part is left unread: in delete a.b.c a further dot follows b, so b is read, while c stays a
    // key.
    bool needGet() const {
        switch (tok()) {
        case '=': case '(': case TK_NEWSLOT: case TK_PLUSPLUS: case TK_MINUSMINUS:
        case TK_PLUSEQ: case TK_MINUSEQ: case TK_MULEQ: case TK_DIVEQ: case TK_MODEQ:
            return false;
        default:
            return !es_.classOrDelete || tok() == '.' || tok() == '[';
        }
    }

    void prefixedExpr() {
        DepthGuard guard(*this);
        factor();
        for (;;) {
            switch (tok()) {
            case '.': {
                next();
                if (tok() == TK_PARENT) {
                    next();
                    // parent yields one value and no object and key pair, so uses that would need
                    // the pair are refused here.
                    if (!needGet()) error(u"parent cannot be set");
                    int src = popTarget();
                    emit(Op::GETPARENT, pushTarget(), src);
                } else {
                    std::u16string id;
                    if (tok() == TK_CONSTRUCTOR) {
                        id = u"constructor";
                        next();
                    } else {
                        id = expectIdentifier();
                    }
                    emit(Op::LOAD, pushTarget(), literal(id));
                    if (needGet()) emit2ArgsOp(Op::GET);
                }
                // Set even when the value has just been read: needGet() did so because the next
                // token is not one that works on the pair.
                es_.deref = kDerefField;
                es_.freevar = false;
                break;
            }
            case '[':
                // On a new line a bracket could be either an index or the next [key] = value entry
                // of a table, so the script has to separate the two with a comma.
                if (lex_.prevToken == '\n')
                    error(u"cannot brake deref/or comma needed after [exp]=exp slot declaration");
                next();
                expression();
                expect(']');
                if (needGet()) emit2ArgsOp(Op::GET);
                es_.deref = kDerefField;
                es_.freevar = false;
                break;
            case TK_MINUSMINUS:
            case TK_PLUSPLUS:
                // A ++ or -- on a new line is not taken as a suffix of this operand.
                if (es_.deref != kNoDeref && !isEndOfStatement()) {
                    // 0xFF is -1 as a signed byte, the step of a decrement.
                    int step = tok() == TK_MINUSMINUS ? 0xFF : 1;
                    next();
                    if (es_.deref == kDerefField) {
                        emit2ArgsOp(Op::PINC, step);
                    } else {
                        int src = popTarget();
                        emit(Op::PINCL, pushTarget(), src, 0, step);
                    }
                    es_.deref = kNoDeref;
                    es_.freevar = false;
                }
                return;
            case '(': {
                // For a.f() PREPCALL takes the pair, fetches the function and supplies the object
                // as the callee's `this`. Any other callee gets the caller's own `this`, copied
                // from register 0. Either way function and `this` are on the target stack for
                // functionCallArgs().
                if (es_.deref == kDerefField) {
                    int key = popTarget();
                    int table = popTarget();
                    int closure = pushTarget();
                    int ttarget = pushTarget();
                    emit(Op::PREPCALL, closure, key, table, ttarget);
                } else {
                    emit(Op::MOVE, pushTarget(), 0);
                }
                next();
                functionCallArgs();
                es_.deref = kNoDeref;
                es_.freevar = false;
                break;
            }
            default:
                return;
            }
        }
    }

    // Expects the opening parenthesis consumed, with the function and its `this` as the two top
    // targets. Commas between arguments are optional, but one right before the closing parenthesis
    // is refused.
    void functionCallArgs() {
        int nargs = 1;  // this
        while (tok() != ')') {
            expression();
            moveIfCurrentTargetIsLocal();
            nargs++;
            if (tok() == ',') {
                next();
                if (tok() == ')') error(u"expression expected, found ')'");
            }
        }
        next();
        // Arguments come off first, then `this`, then the function. With the function in 5, `this`
        // in 6 and two arguments in 7 and 8, the call gets base 6 and count 3, and the result can
        // go into 5.
        for (int i = 0; i < nargs - 1; ++i) popTarget();
        int stackbase = popTarget();
        int closure = popTarget();
        emit(Op::CALL, pushTarget(), closure, stackbase, nargs);
    }

    // Parses one operand and pushes one target for it, or two when a field is left as object and
    // key. A name is looked up as a local, then as an outer value, then as a constant, and finally
    // as a field of `this`, so a local hides a constant of the same name.
    void factor() {
        es_.deref = kNoDeref;
        es_.freevar = false;
        switch (tok()) {
        case TK_STRING_LITERAL:
            emit(Op::LOAD, pushTarget(), literal(lex_.svalue));
            next();
            break;
        case TK_VARGC:
            next();
            emit(Op::VARGC, pushTarget());
            break;
        case TK_VARGV: {
            next();
            expect('[');
            expression();
            expect(']');
            int src = popTarget();
            emit(Op::GETVARGV, pushTarget(), src);
            break;
        }
        case TK_IDENTIFIER:
        case TK_CONSTRUCTOR:
        case TK_THIS: {
            std::u16string id = tok() == TK_IDENTIFIER ? lex_.svalue
                                : tok() == TK_THIS     ? std::u16string(u"this")
                                                       : std::u16string(u"constructor");
            next();
            int reg = fs_->findLocal(id);
            if (reg >= 0) {
                // No instruction is emitted: the local is read in place, which is why later code
                // checks isLocal() before writing to a target.
                pushTarget(reg);
                es_.deref = reg;
                break;
            }
            if (int outer = fs_->findOuter(id); outer >= 0) {
                // A register is recorded although the value is a copy, so that an assignment gets
                // as far as the specific message about free variables.
                es_.deref = pushTarget();
                emit(Op::LOADFREEVAR, es_.deref, outer);
                es_.freevar = true;
                break;
            }
            if (const CompileConstant* c = findConstant(id)) {
                ProtoValue v;
                if (c->isEnum) {
                    CompileConstant e = *c;  // the member lookup may lex further
                    // An enum name alone is no value; a member has to follow.
                    expect('.');
                    std::u16string member = expectIdentifier();
                    bool found = false;
                    for (const auto& m : e.members)
                        if (m.first == member) {
                            v = m.second;
                            found = true;
                        }
                    if (!found) error(u"invalid constant [" + e.name + u"." + member + u"]");
                } else {
                    v = c->value;
                }
                es_.deref = pushTarget();
                switch (v.kind) {
                case ProtoValue::Kind::Integer: emitLoadInt(v.integer, es_.deref); break;
                case ProtoValue::Kind::Float: emitLoadFloat(v.real, es_.deref); break;
                case ProtoValue::Kind::String: emit(Op::LOAD, es_.deref, fs_->literal(v)); break;
                case ProtoValue::Kind::Null: emit(Op::LOADNULLS, es_.deref, 1); break;
                }
                es_.freevar = true;
                break;
            }
            // The name is left as a field of `this` in register 0, and read at once unless the
            // next token needs the pair.
            pushTarget(0);
            emit(Op::LOAD, pushTarget(), literal(id));
            if (needGet()) emit2ArgsOp(Op::GET);
            es_.deref = kDerefField;
            break;
        }
        case TK_DOUBLE_COLON:
            emit(Op::LOADROOTTABLE, pushTarget());
            es_.deref = kDerefField;
            // Nothing is consumed here: the '.' case in prefixedExpr() steps over the rewritten
            // token and takes the name behind it.
            lex_.token = '.';  // continue as a member access of the root table
            break;
        case TK_NULL:
            emit(Op::LOADNULLS, pushTarget(), 1);
            next();
            break;
        case TK_INTEGER:
            emitLoadInt(lex_.nvalue, -1);
            next();
            break;
        case TK_FLOAT:
            emitLoadFloat(lex_.fvalue, -1);
            next();
            break;
        case TK_TRUE:
        case TK_FALSE:
            emit(Op::LOADBOOL, pushTarget(), tok() == TK_TRUE ? 1 : 0);
            next();
            break;
        case '[': {
            emit(Op::NEWARRAY, pushTarget());
            // The element count is known only at the closing bracket, so the position of NEWARRAY
            // is kept and its arg1 filled in then.
            int apos = fs_->pos();
            int count = 0;
            next();
            while (tok() != ']') {
                expression();
                if (tok() == ',') next();
                int val = popTarget();
                int array = topTarget();
                emit(Op::APPENDARRAY, array, val);
                count++;
            }
            fs_->at(apos).arg1 = count;
            next();
            break;
        }
        case '{':
            emit(Op::NEWTABLE, pushTarget());
            next();
            parseTableOrClass(',', '}');
            break;
        case TK_FUNCTION:
            next();
            expect('(');
            createFunction(ProtoValue::null());
            emit(Op::CLOSURE, pushTarget(), int(fs_->functions.size()) - 1, 0);
            break;
        case TK_CLASS:
            next();
            classExp();
            break;
        case '-': next(); unaryOp(Op::NEG); break;
        case '!': next(); unaryOp(Op::NOT); break;
        case '~': next(); unaryOp(Op::BWNOT); break;
        case TK_TYPEOF: next(); unaryOp(Op::TYPEOF); break;
        case TK_RESUME: next(); unaryOp(Op::RESUME); break;
        case TK_CLONE: next(); unaryOp(Op::CLONE); break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: prefixIncDec(tok()); break;
        case TK_DELETE: deleteExpr(); break;
        case TK_DELEGATE: {
            next();
            expression();
            expect(':');
            expression();
            // The second expression is the table and was pushed last; the first one is its
            // delegate.
            int table = popTarget();
            int delegate = popTarget();
            emit(Op::DELEGATE, pushTarget(), table, delegate);
            break;
        }
        case '(':
            next();
            // expression() restores es_ to what factor() set above, so a parenthesised operand
            // counts as a plain value: (a) = 1 is refused, and (a.b)() is called with the current
            // `this` instead of a.
            commaExpr();
            expect(')');
            break;
        default:
            error(u"expression expected");
        }
    }

    // The operand includes its suffixes, so -a.b negates the field, and it binds tighter than any
    // binary operator: -a * b is (-a) * b.
    void unaryOp(Op op) {
        prefixedExpr();
        int src = popTarget();
        emit(op, pushTarget(), src);
        es_.deref = kNoDeref;
        es_.freevar = false;
    }

    void prefixIncDec(int token) {
        next();
        ExpState saved = es_;
        es_.deref = kNoDeref;
        es_.freevar = false;
        // Leaves a final field unread, so that INC gets the object and key and can store the new
        // value; a local is changed in its own register by INCL.
        es_.classOrDelete = true;
        prefixedExpr();
        int step = token == TK_MINUSMINUS ? 0xFF : 1;
        if (es_.deref == kDerefField) {
            emit2ArgsOp(Op::INC, step);
        } else {
            int src = popTarget();
            emit(Op::INCL, pushTarget(), src, 0, step);
        }
        es_ = saved;
        es_.deref = kNoDeref;
        es_.freevar = false;
    }

    void deleteExpr() {
        next();
        ExpState saved = es_;
        es_.deref = kNoDeref;
        es_.freevar = false;
        // DELETE needs the object and key, not the value, so the last field must stay unread.
        es_.classOrDelete = true;
        prefixedExpr();
        if (es_.deref == kNoDeref) error(u"can't delete an expression");
        if (es_.deref != kDerefField) error(u"cannot delete a local");
        emit2ArgsOp(Op::DELETE);
        es_ = saved;
        es_.deref = kNoDeref;
        es_.freevar = false;
    }

    void classExp() {
        int base = -1;
        int attrs = -1;
        if (tok() == TK_EXTENDS) {
            next();
            expression();
            base = topTarget();
        }
        if (tok() == TK_ATTR_OPEN) {
            next();
            emit(Op::NEWTABLE, pushTarget());
            parseTableOrClass(',', TK_ATTR_CLOSE);
            attrs = topTarget();
        }
        expect('{');
        // The attributes were pushed last and so come off first. Both registers are noted above
        // before popping, as the class may then take over one of them.
        if (attrs != -1) popTarget();
        if (base != -1) popTarget();
        emit(Op::CLASS, pushTarget(), base, attrs == -1 ? 0xFF : attrs);
        parseTableOrClass(';', '}');
    }

    // Serves tables, class bodies and attribute lists. The container must be the top target and
    // its NEWTABLE or CLASS the last instruction emitted, because the key count is written back
    // into that instruction.
    void parseTableOrClass(int separator, int terminator) {
        int tpos = fs_->pos();
        int nkeys = 0;
        while (tok() != terminator) {
            bool hasattrs = false;
            bool isstatic = false;
            if (separator == ';') {
                if (tok() == TK_ATTR_OPEN) {
                    // The attribute table goes onto the target stack before key and value.
                    // NEWSLOTA carries only a flag for it and no register, so this order must be
                    // kept.
                    emit(Op::NEWTABLE, pushTarget());
                    next();
                    parseTableOrClass(',', TK_ATTR_CLOSE);
                    hasattrs = true;
                }
                if (tok() == TK_STATIC) {
                    isstatic = true;
                    next();
                }
            }
            switch (tok()) {
            case TK_FUNCTION:
            case TK_CONSTRUCTOR: {
                int t = tok();
                next();
                std::u16string id = t == TK_FUNCTION ? expectIdentifier() : std::u16string(u"constructor");
                expect('(');
                emit(Op::LOAD, pushTarget(), literal(id));
                createFunction(ProtoValue::ofString(id));
                emit(Op::CLOSURE, pushTarget(), int(fs_->functions.size()) - 1, 0);
                break;
            }
            case '[':
                next();
                commaExpr();
                expect(']');
                expect('=');
                expression();
                break;
            default:
                emit(Op::LOAD, pushTarget(), literal(expectIdentifier()));
                expect('=');
                expression();
                break;
            }
            // The separator is optional, so entries may also simply follow one another.
            if (tok() == separator) next();
            nkeys++;
            int val = popTarget();
            int key = popTarget();
            if (hasattrs) popTarget();
            int flags = (hasattrs ? kNewSlotAttributes : 0) | (isstatic ? kNewSlotStatic : 0);
            // The container is only looked at, not popped, so it serves the next entry and is the
            // caller's result at the end.
            int table = topTarget();
            emit(Op::NEWSLOTA, flags, table, key, val);
        }
        // Only for tables and attribute lists; in a CLASS instruction arg1 holds the base class
        // and must not be overwritten.
        if (separator == ',') fs_->at(tpos).arg1 = nkeys;
        next();
    }

    // Expects the opening parenthesis consumed and appends the finished function to the parent's
    // list, where the caller refers to it by the last index. The parameter list is parsed with fs_
    // still set to the parent, and only the body is compiled into the child.
    void createFunction(ProtoValue name) {
        DepthGuard guard(*this);
        auto child = std::make_unique<FuncState>(fs_, lex_);
        FuncState* fc = child.get();
        fc->addParameter(u"this");
        int defparams = 0;
        while (tok() != ')') {
            if (tok() == TK_VARPARAMS) {
                if (defparams > 0) error(u"function with default parameters cannot have variable number of parameters");
                fc->varargs = true;
                next();
                if (tok() != ')') error(u"expected ')'");
                break;
            }
            std::u16string pname = expectIdentifier();
            fc->addParameter(pname);
            if (tok() == '=') {
                next();
                expression();
                // Default values are computed by the parent, in its registers, when the closure is
                // made. They stay on the target stack until the list ends, so each keeps a
                // register of its own.
                fc->addDefaultParam(topTarget());
                defparams++;
            } else if (defparams > 0) {
                // Once one parameter has a default, all later ones need one too.
                error(u"expected '='");
            }
            if (tok() == ',')
                next();
            else if (tok() != ')')
                error(u"expected ')' or ','");
        }
        expect(')');
        for (int n = 0; n < defparams; ++n) popTarget();
        // An optional second list, as in function f(a) : (b), names the outer values the body may
        // use.
        if (tok() == ':') {
            next();
            expect('(');
            while (tok() != ')') {
                fc->addOuter(expectIdentifier());
                if (tok() == ',')
                    next();
                else if (tok() != ')')
                    error(u"expected ')' or ','");
            }
            next();
        }
        FuncState* outer = fs_;
        ExpState saved = es_;
        fs_ = fc;
        // The body is any single statement, so braces are not required.
        statement();
        fc->addLineInfo(lex_.prevToken == '\n' ? lex_.lastTokenLine : lex_.line, lineInfo_, true);
        // Closes a body that runs off its end with a return without a value.
        fc->emit(Op::RETURN, 0xFF);
        fc->setStackTop(0);
        std::unique_ptr<ProtoImage> proto = fc->build(sourceName_, std::move(name));
        // The parent has to be current again before the function is stored, otherwise the child
        // would receive itself.
        fs_ = outer;
        es_ = saved;
        fs_->functions.push_back(std::move(proto));
    }

    Lexer lex_;
    std::u16string sourceName_;
    bool lineInfo_;
    CompileConstants& consts_;
    // Not owned: points at the state held by compileMain() or by the innermost createFunction().
    FuncState* fs_ = nullptr;
    ExpState es_;
    // Kept in the parser and not per function, so nested functions count against the same limit.
    int depth_ = 0;
};

} // namespace

CompileResult compile(std::u16string_view source, std::u16string_view sourceName, const CompileOptions& options,
                      CompileConstants& constants) {
    CompileResult result;
    // Constants declared before a compile error stay declared, as in the reference.
    try {
        Parser parser(source, sourceName, options, constants);
        result.main = parser.compileMain();
    } catch (const CompileFailure& f) {
        // Only compile errors are turned into a result; any other exception passes to the caller.
        // main is not assigned in this case.
        result.error = CompileError{f.message, f.line, f.column};
    }
    return result;
}

} // namespace sq
