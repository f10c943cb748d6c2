// The tests' UDR module (libibtest_udr.so): external procedures, functions
// and triggers of the UDR engine can be created only while the engine finds
// the module and the entry point they name. It registers one entry point of
// each kind, "ibtest_udr!procedure", "ibtest_udr!function" and
// "ibtest_udr!trigger" (what follows a further "!" is the routine's own
// information), for routines of any parameters; each fails when called, as
// no test calls them. Built on the client headers' plug-in interfaces alone
// (firebird/Interface.h): it links no library.
#include <firebird/Interface.h>

namespace {

using Status = Firebird::ThrowStatusWrapper;
using Firebird::IExternalContext;
using Firebird::IMetadataBuilder;
using Firebird::IRoutineMetadata;

// Makes the call that `status` reports fail with a message of its own.
void RefuseCall(Status* status) {
  static const intptr_t kErrors[] = {
      isc_arg_gds, isc_random, isc_arg_string,
      reinterpret_cast<intptr_t>("the routines of the ibtest_udr module cannot be called"),
      isc_arg_end};
  status->setErrors(kErrors);
}

class Function : public Firebird::IExternalFunctionImpl<Function, Status> {
 public:
  void dispose() override { delete this; }
  void getCharSet(Status*, IExternalContext*, char*, unsigned) override {}
  void execute(Status* status, IExternalContext*, void*, void*) override { RefuseCall(status); }
};

class Procedure : public Firebird::IExternalProcedureImpl<Procedure, Status> {
 public:
  void dispose() override { delete this; }
  void getCharSet(Status*, IExternalContext*, char*, unsigned) override {}
  Firebird::IExternalResultSet* open(Status* status, IExternalContext*, void*,
                                     void*) override {
    RefuseCall(status);
    return nullptr;
  }
};

class Trigger : public Firebird::IExternalTriggerImpl<Trigger, Status> {
 public:
  void dispose() override { delete this; }
  void getCharSet(Status*, IExternalContext*, char*, unsigned) override {}
  void execute(Status* status, IExternalContext*, unsigned, void*, void*) override {
    RefuseCall(status);
  }
};

// The factories live as long as the module: the engine never disposes of
// what it did not get from newItem.
class FunctionFactory : public Firebird::IUdrFunctionFactoryImpl<FunctionFactory, Status> {
 public:
  void dispose() override {}
  void setup(Status*, IExternalContext*, IRoutineMetadata*, IMetadataBuilder*,
             IMetadataBuilder*) override {}
  Firebird::IExternalFunction* newItem(Status*, IExternalContext*,
                                       IRoutineMetadata*) override {
    return new Function;
  }
};

class ProcedureFactory : public Firebird::IUdrProcedureFactoryImpl<ProcedureFactory, Status> {
 public:
  void dispose() override {}
  void setup(Status*, IExternalContext*, IRoutineMetadata*, IMetadataBuilder*,
             IMetadataBuilder*) override {}
  Firebird::IExternalProcedure* newItem(Status*, IExternalContext*,
                                        IRoutineMetadata*) override {
    return new Procedure;
  }
};

class TriggerFactory : public Firebird::IUdrTriggerFactoryImpl<TriggerFactory, Status> {
 public:
  void dispose() override {}
  void setup(Status*, IExternalContext*, IRoutineMetadata*, IMetadataBuilder*) override {}
  Firebird::IExternalTrigger* newItem(Status*, IExternalContext*,
                                      IRoutineMetadata*) override {
    return new Trigger;
  }
};

FunctionFactory function_factory;
ProcedureFactory procedure_factory;
TriggerFactory trigger_factory;

// The engine sets `ours` when it unloads the module; a module unloaded
// otherwise (its statics destroyed first) tells the engine through
// `theirs`.
struct UnloadFlags {
  FB_BOOLEAN ours = FB_FALSE;
  FB_BOOLEAN* theirs = nullptr;
  ~UnloadFlags() {
    if (!ours && theirs != nullptr) *theirs = FB_TRUE;
  }
} unload_flags;

}  // namespace

extern "C" FB_DLL_EXPORT FB_BOOLEAN* FB_UDR_PLUGIN_ENTRY_POINT(Firebird::IStatus* status,
                                                               FB_BOOLEAN* their_unload_flag,
                                                               Firebird::IUdrPlugin* plugin) {
  unload_flags.theirs = their_unload_flag;
  Status wrapper(status);
  try {
    plugin->registerFunction(&wrapper, "function", &function_factory);
    plugin->registerProcedure(&wrapper, "procedure", &procedure_factory);
    plugin->registerTrigger(&wrapper, "trigger", &trigger_factory);
  } catch (const Firebird::FbException&) {
    // The wrapper has put the error in `status`, which the engine reads.
  }
  return &unload_flags.ours;
}
