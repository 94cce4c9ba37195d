-- name: Convencao01
-- The collective agreement of a union in force at a date: the latest one
-- whose validity starts on or before the date.
SELECT C.DIASAVOFERIAS AS DiasAvoFerias,
       C.CONTRPERAQUIS AS ContrPerAquis,
       C.DIASPORAVO    AS DiasPorAvo,
       C.DATAVIGENCIA  AS DataVigencia
  FROM CONVENCAO C
 WHERE C.CODIGOSIND = :CodigoSind
   AND C.DATAVIGENCIA <= :DataInicialFerias
 ORDER BY C.DATAVIGENCIA DESC
 LIMIT 1

-- name: TipoContrato03
-- One contract type.
SELECT T.CODIGOTIPOCONTR         AS CodigoTipoContr,
       T.DESCRTIPOCONTR          AS DescrTipoContr,
       T.PROPORCCALCULOFERIASDIA AS ProporcCalculoFeriasDia
  FROM TIPOCONTRATO T
 WHERE T.CODIGOTIPOCONTR = :CodigoTipoContr

-- name: FeriasEvento05
-- types: SalarioBase=FLOAT
-- Base salary of a vacation receipt: the amount of the base event given as
-- the fifth value (5002) on the receipt's lines, the receipt's own base
-- salary when it has no such line. The values bind in the order they first
-- appear: the receipt's key, then the event. R is the receipt of lowest
-- sequence, read in primary-key order (no sort); its line is one key lookup.
WITH R AS (
  SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIALFERIAS, SEQRECIBOFERIAS,
         SALARIOBASE
    FROM RECIBOFERIAS
   WHERE CODIGOEMPRESA = :CodigoEmpresa
     AND CODIGOFUNCCONTR = :CodigoFuncContr
     AND DATAINICIAL = :DataInicial
     AND DATAINICIALFERIAS = :DataInicialFerias
   ORDER BY SEQRECIBOFERIAS
   LIMIT 1
)
SELECT COALESCE((SELECT SUM(E.VALOREVENTO)
                   FROM RECIBOFERIASEVENTO E
                  WHERE E.CODIGOEMPRESA = R.CODIGOEMPRESA
                    AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
                    AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS
                    AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS
                    AND E.CODIGOEVENTO = :CodigoEvento),
                R.SALARIOBASE) AS SalarioBase
  FROM R

-- name: FuncSalario03
-- The salary record of a contract in force at a date (latest on or before).
SELECT S.TIPOSALARIO  AS TipoSalario,
       S.VALORSAL     AS ValorSal,
       S.DATASALARIO  AS DataSalario
  FROM FUNCSALARIO S
 WHERE S.CODIGOEMPRESA = :CodigoEmpresa
   AND S.CODIGOFUNCCONTR = :CodigoFuncContr
   AND S.DATASALARIO <= :Data
 ORDER BY S.DATASALARIO DESC
 LIMIT 1

-- name: PensaoJud05
-- index: CodigoEmpresa;CodigoFuncContr;CodigoEstrut;DataInicialFerias;SeqReciboFerias
-- Alimony beneficiaries per receipt and alimony event. The placeholder takes
-- the filter on alias C (company, contract, sequence, vacation start).
SELECT C.CODIGOEMPRESA     AS CodigoEmpresa,
       C.CODIGOFUNCCONTR   AS CodigoFuncContr,
       P.CODIGOESTRUT      AS CodigoEstrut,
       C.DATAINICIALFERIAS AS DataInicialFerias,
       C.SEQRECIBOFERIAS   AS SeqReciboFerias,
       P.SEQPENSAO         AS SeqPensao,
       P.NOMEBENEF         AS NomeBenef,
       P.TIPOPGTO          AS TIPOPGTO,
       P.PERCVALOR         AS PERCVALOR,
       C.VALOR             AS Valor
  FROM PENSAOBENEF C
  JOIN PENSAOJUDICIAL P
    ON P.CODIGOEMPRESA = C.CODIGOEMPRESA
   AND P.CODIGOFUNCCONTR = C.CODIGOFUNCCONTR
   AND P.SEQPENSAO = C.SEQPENSAO
 WHERE %s
 ORDER BY C.CODIGOEMPRESA, C.CODIGOFUNCCONTR, P.CODIGOESTRUT,
          C.DATAINICIALFERIAS, C.SEQRECIBOFERIAS, P.SEQPENSAO

-- name: PlanoSaude
-- Health-plan charges of the receipts of one vacation range (the two
-- positional values: vacation start, vacation end). The placeholder takes
-- the filter on alias C, each condition beginning with " and ".
SELECT C.CODIGOEMPRESA     AS CODIGOEMPRESA,
       C.CODIGOFUNCCONTR   AS CodigoFuncContr,
       C.TIPODESPESA       AS TIPODESPESA,
       C.DATAINICIALFERIAS AS DataInicialFerias,
       C.DATAFINALFERIAS   AS DataFinalFerias,
       C.CODIGOOUTEMP      AS CODIGOOUTEMP,
       C.TIPOBENEFICIARIO  AS TipoBeneficiario,
       C.SEQ               AS SEQ,
       O.NOMEOUTEMP        AS NomeOutEmp,
       C.NOMEBENEF         AS NomeBenef,
       C.DIASFERIAS        AS DiasFerias,
       C.VALOR             AS Valor
  FROM PLANOSAUDECOBRANCA C
  JOIN OPERADORAPLANO O ON O.CODIGOOUTEMP = C.CODIGOOUTEMP
 WHERE C.DATAINICIALFERIAS = ?
   AND C.DATAFINALFERIAS = ? %s
 ORDER BY C.CODIGOEMPRESA, C.CODIGOFUNCCONTR, C.TIPODESPESA,
          C.DATAINICIALFERIAS, C.DATAFINALFERIAS, C.CODIGOOUTEMP,
          C.TIPOBENEFICIARIO, C.SEQ
