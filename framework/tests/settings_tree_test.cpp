// The settings tree: creation, observers, the change pass and its timing.
#include "framework/settings_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the tree of named settings nodes: how nodes are made and found, how the observers in
// their commands and changes lists are called, and when the change pass runs. The tests reach
// nodes through aClEntry handles, hang Record on a list and compare the logged names with the
// calls they expect. The root is one shared instance, so the fixture stops it after each test.
// Until Start, commands run but changes are only marked; after it, the end of an outermost command
// brings one pass.
std::string S(aStrd s) { return s.Str(); }

struct Log {
  std::vector<std::string> lines;
};

int Record(void* user, aClNode* node) {
  // Start observers are called with no node, so null has to be logged as text and not followed.
  static_cast<Log*>(user)->lines.push_back(node ? S(node->Name()) : "(null)");
  return 0;
}

class FwSettingsTree : public ::testing::Test {
 protected:
  void TearDown() override { aClRoot::Instance().Stop(); }
  // Each test hangs its nodes below a parent of its own name.
  aClEntry Top(std::uint32_t flags = clNotify) {
    aClEntry e;
    e.Create(aClEntry(), ::testing::UnitTest::GetInstance()->current_test_info()->name(), nullptr, flags);
    return e;
  }
};

TEST_F(FwSettingsTree, SameNameGivesSameNodeAndKeepsText) {
  aClEntry top = Top();
  aClEntry a, b;
  a.Create(top, "Scale", new aClInt(100, 80, 200), clSaveUser);
  a.SetText("150");
  b.Create(top, "Scale", new aClInt(0, 0, 120), clNotify);
  EXPECT_EQ(a.node, b.node);
  EXPECT_EQ(b.GetInt(), 120);  // old value, clamped to the new limits
  EXPECT_TRUE(b.node->Has(clNotify));
  // The second Create replaces the flags and does not merge them, so the earlier clSaveUser is
  // gone.
  EXPECT_FALSE(b.node->Has(clSaveUser));
}

TEST_F(FwSettingsTree, NamesAreCopied) {
  aClEntry top = Top();
  std::string name = "Transient";
  aClEntry e;
  e.CreateString(top, aStrd(name), 0);
  // Same length as the old name, so the buffer is overwritten in place and a node that kept a
  // pointer to it would now show the X's.
  name.assign("XXXXXXXXX");
  EXPECT_EQ(S(e.node->Name()), "Transient");
  EXPECT_EQ(top.node->FindChild("Transient"), e.node);
}

TEST_F(FwSettingsTree, ChildrenKeepCreationOrderAndUnlinkCleanly) {
  aClEntry top = Top();
  aClEntry a, b, c;
  a.Find(top, "a");
  b.Find(top, "b");
  c.Find(top, "c");
  EXPECT_EQ(top.node->FirstChild(), a.node);
  EXPECT_EQ(a.node->Next(), b.node);
  // The first child's prev points to the last child, which is how the end of the list is found.
  // Deleting the last child must therefore update it, or the next append would link to a deleted
  // node.
  EXPECT_EQ(top.node->FirstChild()->prev, c.node);
  delete b.node;
  EXPECT_EQ(a.node->Next(), c.node);
  delete c.node;
  EXPECT_EQ(top.node->FirstChild()->prev, a.node);
  aClEntry d;
  d.Find(top, "d");
  EXPECT_EQ(a.node->Next(), d.node);
}

TEST_F(FwSettingsTree, NewestCommandHidesOlderUntilRemoved) {
  aClEntry top = Top();
  aClEntry cmd;
  cmd.CreateString(top, "Cmd", 0);
  Log older, newer;
  cmd.SetCommand(Record, &older);
  cmd.SetCommand(Record, &newer);
  cmd.Call("x");
  EXPECT_EQ(older.lines.size(), 0u);
  EXPECT_EQ(newer.lines.size(), 1u);
  // Removal matches the function and the user pointer together, so the older Record stays and is
  // uncovered again.
  cmd.node->commands.Remove(Record, &newer);
  cmd.Call();
  EXPECT_EQ(older.lines.size(), 1u);
  // A null function matches by user pointer alone.
  cmd.node->commands.Remove(nullptr, &older);
  EXPECT_TRUE(cmd.node->commands.Empty());
}

struct SelfRemoving {
  aClClosureList* list;
  int calls = 0;
};

int RemoveAll(void* user, aClNode*) {
  auto* s = static_cast<SelfRemoving*>(user);
  ++s->calls;
  // Empties the list while Call is still walking it; the walk has to notice this and not step on
  // to a removed entry.
  s->list->Clear();
  return 0;
}

TEST_F(FwSettingsTree, ObserverClearingItsListEndsTheWalk) {
  aClClosureList list;
  SelfRemoving state{&list};
  Log after;
  list.Append(RemoveAll, &state);
  list.Append(Record, &after);
  list.Call(nullptr);
  EXPECT_EQ(state.calls, 1);
  EXPECT_TRUE(after.lines.empty());  // removed before its turn
  EXPECT_TRUE(list.Empty());
}

TEST_F(FwSettingsTree, AncestorsSeeOnlyNotifyingCommands) {
  aClEntry top = Top();
  Log seen;
  top.node->commands.Append(Record, &seen);
  aClEntry quiet, loud;
  quiet.CreateString(top, "Quiet", 0);
  loud.CreateString(top, "Loud", clNotify);
  quiet.Call();
  loud.Call();
  ASSERT_EQ(seen.lines.size(), 1u);
  // The ancestor's observer receives the node that was called, not the ancestor it hangs on.
  EXPECT_EQ(seen.lines[0], "Loud");
}

TEST_F(FwSettingsTree, NoChangePassBeforeStartThenOnePass) {
  aClEntry top = Top();
  Log changes;
  aClEntry v;
  v.Create(top, "Value", new aClInt(1, 0, 10), clNotify);
  v.node->changes.Append(Record, &changes);
  v.Call(5);
  v.Call(6);
  EXPECT_TRUE(changes.lines.empty());
  // The two earlier calls left one mark on the node, so the start pass logs Value once, not twice.
  aClRoot::Instance().Start();
  EXPECT_EQ(changes.lines, std::vector<std::string>{"Value"});
  v.Call(7);
  EXPECT_EQ(changes.lines.size(), 2u);
  v.Call(7);  // setting the same value still counts as a change
  EXPECT_EQ(changes.lines.size(), 3u);
}

struct Nested {
  aClEntry inner;
  int calls = 0;
};

int CallInner(void* user, aClNode*) {
  auto* n = static_cast<Nested*>(user);
  ++n->calls;
  // Runs while the command of Outer is still open, so it is not outermost and must not start a
  // pass of its own.
  n->inner.Call(n->calls);
  return 0;
}

TEST_F(FwSettingsTree, NestedCallsMakeOneChangePass) {
  aClEntry top = Top();
  aClRoot::Instance().Start();
  Nested nested;
  nested.inner.Create(top, "Inner", new aClInt(), clNotify);
  aClEntry outer;
  outer.Create(top, "Outer", new aClInt(), clNotify);
  outer.SetCommand(CallInner, &nested);
  Log passes;
  top.node->changes.Append(Record, &passes);
  Log innerChanges;
  nested.inner.node->changes.Append(Record, &innerChanges);
  outer.Call(1);
  EXPECT_EQ(nested.calls, 1);
  EXPECT_EQ(innerChanges.lines.size(), 1u);
  // The top node itself never changed: its observers stay silent, children are visited.
  EXPECT_TRUE(passes.lines.empty());
  EXPECT_FALSE(nested.inner.node->Has(clChanged));
}

TEST_F(FwSettingsTree, QuietSubtreesAreSkippedByThePass) {
  // The pass goes down from the root and does not enter a node without clNotify, so the change of
  // V below is not reported although V itself has the flag.
  aClEntry top = Top(0);  // no clNotify on the parent
  aClRoot::Instance().Start();
  Log changes;
  aClEntry v;
  v.Create(top, "V", new aClInt(), clNotify);
  v.node->changes.Append(Record, &changes);
  v.Call(3);
  EXPECT_TRUE(changes.lines.empty());
}

TEST_F(FwSettingsTree, EntryOperationsOnValues) {
  aClEntry top = Top();
  aClEntry list;
  list.CreateArray(top, "List", 0);
  list.SetItems(4, 5, 6);
  EXPECT_EQ(list.GetCount(), 3);
  // Clears the mark left by SetItems, so the one seen below can come only from SetItem.
  list.node->flags.SetWord(0);
  list.SetItem(10, 1);  // out of range: nothing stored, still marked
  EXPECT_TRUE(list.node->Has(clChanged));
  list.SetCount(1);
  EXPECT_EQ(S(list.Text()), "4");
  aClEntry text;
  text.CreateString(top, "Text", 0);
  text.SetInt(42);
  EXPECT_EQ(S(text.Text()), "42");
  // A string value is not parsed as a number: it holds the text 42 but reads as 0.
  EXPECT_EQ(text.GetInt(), 0);
  aClEntry num;
  num.Create(top, "Num", new aClInt(9, 0, 20), 0);
  num.SetInt(50);
  // The limits are 0 to 20, so 50 is stored as 20; CallDefault then brings back the 9 given at
  // creation.
  EXPECT_EQ(static_cast<int>(num), 20);
  num.CallDefault();
  EXPECT_EQ(num.GetInt(), 9);
  aClEntry none;
  // Find makes a node without a value: its text is null, and setting a text on it must do no harm.
  none.Find(top, "Bare");
  EXPECT_EQ(none.Text().CStr(), nullptr);
  none.SetText("x");
}

TEST_F(FwSettingsTree, ScriptSeesOnlyOutermostCommandsOfAStartedTree) {
  aClEntry top = Top();
  Nested nested;
  nested.inner.Create(top, "Inner", new aClInt(), clNotify);
  aClEntry outer;
  outer.Create(top, "Outer", nullptr, 0);
  outer.SetCommand(CallInner, &nested);
  Log script;
  aClClosureList& scriptCommands = aClRoot::Instance().script.node->commands;
  scriptCommands.Append(Record, &script);
  outer.Call();  // quiet tree
  EXPECT_TRUE(script.lines.empty());
  aClRoot::Instance().Start();
  outer.Call();
  scriptCommands.Remove(Record, &script);
  EXPECT_EQ(script.lines, std::vector<std::string>{"Outer"});  // not the nested "Inner"
  // One call from each run of Outer; the run before Start executed its command too and was merely
  // hidden from the script observers.
  EXPECT_EQ(nested.calls, 2);
}

TEST_F(FwSettingsTree, StartFromInsideACommandLeavesAWorkingTree) {
  aClEntry top = Top();
  aClEntry starter, v;
  starter.Create(top, "Starter", nullptr, clNotify);
  starter.SetCommand([](void*, aClNode*) {
    aClRoot::Instance().Start();
    return 0;
  }, nullptr);
  v.Create(top, "V", new aClInt(), clNotify);
  Log changes;
  v.node->changes.Append(Record, &changes);
  starter.Call();
  EXPECT_TRUE(aClRoot::Instance().Started());
  // The command began before the start and ends after it. If the depth did not come back to 0,
  // later commands would no longer count as outermost and would bring no pass.
  EXPECT_EQ(aClRoot::Instance().Depth(), 0);
  // Drops what the start itself may have logged, so the two calls below are counted alone.
  changes.lines.clear();
  v.Call(4);
  v.Call(5);
  EXPECT_EQ(changes.lines.size(), 2u);  // every later command still ends with its pass
}

TEST_F(FwSettingsTree, StartObserversRunOnceAndDetachEmptiesANode) {
  Log starts;
  aClRoot& r = aClRoot::Instance();
  r.startObservers.Append(Record, &starts);
  r.Start();
  r.Start();
  EXPECT_EQ(starts.lines, std::vector<std::string>{"(null)"});
  EXPECT_TRUE(r.startObservers.Empty());

  aClEntry top = Top();
  aClEntry n;
  n.Create(top, "Bound", new aClInt(3, 0, 9), clNotify | clSaveUser | clKey);
  n.SetCommand(Record, &starts);
  n.node->changes.Append(Record, &starts);
  n.node->Detach();
  EXPECT_TRUE(n.node->commands.Empty());
  EXPECT_TRUE(n.node->changes.Empty());
  EXPECT_EQ(n.node->flags.Word(), 0u);
  EXPECT_EQ(n.GetInt(), 3);  // the node and its value stay
  EXPECT_EQ(top.node->FindChild("Bound"), n.node);
}

TEST_F(FwSettingsTree, StopRunsStopObserversOnce) {
  Log stops;
  aClRoot& r = aClRoot::Instance();
  r.Start();
  r.stopObservers.Append(Record, &stops);
  r.Stop();
  r.Stop();
  EXPECT_EQ(stops.lines.size(), 1u);
  EXPECT_FALSE(r.Started());
  // A stopped tree rests at depth 1, a started one at 0.
  EXPECT_EQ(r.Depth(), 1);
}

TEST_F(FwSettingsTree, ClosurePoolGrowsByBlocksOf40) {
  std::int32_t before = ClosurePoolBlocks();
  aClClosureList list;
  // One more than a block of 40 holds, so the entries cannot all come from a single block.
  for (int i = 0; i < 41; ++i) list.Add(Record, nullptr);
  EXPECT_GE(ClosurePoolBlocks(), before + 1);
  std::int32_t after = ClosurePoolBlocks();
  list.Clear();
  for (int i = 0; i < 41; ++i) list.Add(Record, nullptr);
  EXPECT_EQ(ClosurePoolBlocks(), after);  // recycled
}

TEST_F(FwSettingsTree, ShutdownSavesThroughKeySave) {
  aClEntry app, rootKey, keySave;
  app.CreateAtRoot("Application", nullptr, clNotify);
  rootKey.Create(app, "RootKey", nullptr, clKey | clNotify);
  keySave.Create(rootKey, "KeySave", nullptr, 0);
  Log saved;
  keySave.SetCommand(Record, &saved);
  ShutdownSettings();  // not started: nothing
  EXPECT_TRUE(saved.lines.empty());
  aClRoot::Instance().Start();
  ShutdownSettings();
  // The command on KeySave is handed the RootKey node, the subtree to save, and not KeySave
  // itself.
  EXPECT_EQ(saved.lines, std::vector<std::string>{"RootKey"});
  EXPECT_FALSE(aClRoot::Instance().Started());
}

}  // namespace
