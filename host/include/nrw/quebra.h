// TnQuebra: the grouping object. It walks a data set by break levels, keeps
// totalizers and calls back when a group starts and when it ends.
//
// A group of level k is a run of consecutive records equal in the field of
// level k and in the fields of every level added before it. For each record
// of the walk the caller calls IniciarBloco, then FinalizarBloco, then moves
// the data set on:
//  - IniciarBloco on the first record of a group calls OnInicioQuebra for
//    each level whose group starts there, outermost first, with NivelAtual set
//    to that level and the level's text function's text; it then adds the
//    record to the totalizers of every open group.
//  - FinalizarBloco looks at the next record (moving forward and back) and,
//    for each level whose group ends at the current record (innermost level
//    first; the last record of the data set or range ends every group), calls
//    OnFimQuebra with NivelAtual set and that group's sums, one per totalizer
//    in the order added, the cursor still on the group's last record.
// The fields belong to the walked data set; the object does not own them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nrw/data_set.h"
#include "nrw/export.h"

namespace nrw {

using TnDoubleArray = std::vector<double>;

class NRW_EXPORT TnQuebra {
 public:
  using TextFunction = std::function<std::string()>;
  using LevelProcedure = std::function<void()>;
  // Group start: the group's text.
  using InicioQuebraEvent = std::function<void(const std::string& text)>;
  // Group end: the group's sums, and the group's text.
  using FimQuebraEvent =
      std::function<void(const TnDoubleArray& totals, const std::string& text)>;

  TnQuebra();
  ~TnQuebra();
  TnQuebra(const TnQuebra&) = delete;
  TnQuebra& operator=(const TnQuebra&) = delete;

  void AddTotalizador(TField& field);
  // Adds a break level on field. text gives the group's text from the
  // current record (nullptr: the field's text). procedure, if any, runs at
  // every group start of the level; kind and invisible are kept for the
  // layout and have no effect on the walk.
  void AddQuebra(const std::string& name, TField& field, TextFunction text,
                 LevelProcedure procedure, int kind, bool invisible);
  // Field whose change would start a new page in a layout-driven print; kept
  // for the caller, it does not change the walk.
  void SetFieldQuebraPagina(TField& field);

  void IniciarBloco();
  void FinalizarBloco();

  int NivelAtual() const { return nivel_atual_; }
  int NivelCount() const;

  InicioQuebraEvent OnInicioQuebra;
  FimQuebraEvent OnFimQuebra;

 private:
  struct Level;
  std::vector<TField*> totalizers_;
  std::vector<Level> levels_;
  TField* page_field_ = nullptr;
  int nivel_atual_ = -1;
  bool started_ = false;
};

}  // namespace nrw
