-- The vacation receipt's main query: one row per event line of a receipt,
-- in event code order; rows of one receipt are consecutive and share
-- "Grupo", and come in receipt order from the primary keys (no sort). Event
-- codes 5000 and above stored on a receipt are calculation bases and are
-- left out, and so is a line whose event is unknown. A receipt without lines
-- has one row whose CodigoEvento is null. The receipt's totals rows (5021
-- earnings of event types 1 and 2, 5022 earnings of type 5, 5023 deductions
-- of types 3 and 6, 5020 the net 5021 + 5022 - 5023) are made by the program
-- as it reads the lines (app/receipt/receipt_totals.h) from ValorArredondado,
-- each line's amount rounded to the cent (half away from zero) as it prints,
-- so the totals are the sums of the printed amounts and the net is the
-- printed earnings less the printed deductions; they follow each receipt's
-- lines, and ValorArredondado is not shown to the report. A query without
-- that column gives its totals rows itself, after each receipt's lines. The
-- filter on alias R replaces the FILTER marker below.
-- DataRetornoFerias is the day after the last vacation day: the stored range
-- includes the cash-bonus days, which the employee works, so when the bonus
-- days come last the return is the bonus start. A receipt of bonus days
-- alone has no vacation and no return date (NULL).
-- The header's CPF (000.000.000-00) and PIS (000.00000.00-0) are punctuated
-- here from their stored digits (any other stored text shows as it is);
-- EnderecoEmpresa is the company's street address with its city, UF and
-- CEP, empty without a street; NomeOrgan the department of ClassifOrgan and
-- NomeBanco the bank of CodigoBanco, empty when unknown. A site's query may
-- leave these six columns out: they then show empty. They are made once per
-- employee (CAB) and per company (ENDER), not once per event row.
-- types: Grupo=TEXT;CodigoEmpresa=INTEGER;NomeEmpresa=TEXT;CNPJ=TEXT;Nomemunic=TEXT;CodigoFuncContr=INTEGER;NomeFunc=TEXT;NomeCargo=TEXT;ClassifOrgan=TEXT;CodigoSind=INTEGER;CodigoTipoContr=INTEGER;ModoPgto=INTEGER;CodigoBanco=TEXT;NumeroAgencia=TEXT;DigitoAgencia=TEXT;NumeroConta=TEXT;DigitoConta=TEXT;FolhaHoraDia=INTEGER;TipoSalario=INTEGER;DataInicial=DATE;DataFinal=DATE;DataInicialFerias=DATE;DataFinalFerias=DATE;DataAbono=DATE;DataRetornoFerias=DATE;DataPgto=DATE;DiasFerias=FLOAT;DiasAbono=FLOAT;DiasFaltas=INTEGER;SEQRECIBOFERIAS=INTEGER;TOTALREGISTRO=INTEGER;FormaCalculo=INTEGER;CPF=TEXT;PIS=TEXT;DataAdmissao=DATE;NomeOrgan=TEXT;EnderecoEmpresa=TEXT;NomeBanco=TEXT;CodigoEvento=INTEGER;DescrEvento=TEXT;TipoEvento=INTEGER;CodigoEstrut=TEXT;CodigoProced=INTEGER;TipoQuebraCaixa=INTEGER;ReferEvento=FLOAT;ReferEvento_1=TEXT;HoraCent=TEXT;ValorEvento=FLOAT;ValorArredondado=FLOAT
WITH REC AS NOT MATERIALIZED (
  SELECT R.*,
         CASE WHEN R.DIASFERIAS > 0 THEN
           CASE WHEN R.DIASABONO > 0 AND R.DATAABONO > R.DATAINICIALFERIAS
                THEN DATE(R.DATAFINALFERIAS, '+1 day',
                          '-' || (CAST(R.DIASABONO AS INTEGER)
                                  + (R.DIASABONO > CAST(R.DIASABONO AS INTEGER))) || ' days')
                ELSE DATE(R.DATAFINALFERIAS, '+1 day') END
         END AS RETORNO
    FROM RECIBOFERIAS R
   WHERE 1 = 1 /*FILTER*/
),
CAB AS MATERIALIZED (
  SELECT F.CODIGOEMPRESA, F.CODIGOFUNCCONTR,
         CASE WHEN LENGTH(F.CPF) = 11
            THEN SUBSTR(F.CPF, 1, 3) || '.' || SUBSTR(F.CPF, 4, 3) || '.' || SUBSTR(F.CPF, 7, 3)
                 || '-' || SUBSTR(F.CPF, 10, 2)
            ELSE F.CPF END AS CPF,
         CASE WHEN LENGTH(F.PIS) = 11
            THEN SUBSTR(F.PIS, 1, 3) || '.' || SUBSTR(F.PIS, 4, 5) || '.' || SUBSTR(F.PIS, 9, 2)
                 || '-' || SUBSTR(F.PIS, 11, 1)
            ELSE F.PIS END AS PIS,
         LO.NOMEORGAN AS NOMEORGAN, BA.NOMEBANCO AS NOMEBANCO
    FROM (SELECT DISTINCT CODIGOEMPRESA, CODIGOFUNCCONTR FROM REC) K
    JOIN FUNCCONTR F ON F.CODIGOEMPRESA = K.CODIGOEMPRESA AND F.CODIGOFUNCCONTR = K.CODIGOFUNCCONTR
    LEFT JOIN LOTACAO LO ON LO.CODIGOEMPRESA = F.CODIGOEMPRESA AND LO.CLASSIFORGAN = F.CLASSIFORGAN
    LEFT JOIN BANCO BA ON BA.CODIGOBANCO = F.CODIGOBANCO
),
ENDER AS MATERIALIZED (
  SELECT EM.CODIGOEMPRESA, EM.ENDERECO || COALESCE(', ' || EM.NUMERO, '') || COALESCE(' - ' || EM.BAIRRO, '')
         || COALESCE(' - ' || MU.NOMEMUNIC || '/' || MU.UF, '')
         || COALESCE(' - CEP ' || CASE WHEN LENGTH(EM.CEP) = 8
                                       THEN SUBSTR(EM.CEP, 1, 5) || '-' || SUBSTR(EM.CEP, 6, 3)
                                       ELSE EM.CEP END, '') AS ENDERECO
    FROM EMPRESA EM LEFT JOIN MUNICIPIO MU ON MU.CODIGOMUNIC = EM.CODIGOMUNIC
)
SELECT R.CODIGOEMPRESA || '|' || R.CODIGOFUNCCONTR || '|' || R.DATAINICIALFERIAS
         || '|' || R.SEQRECIBOFERIAS AS Grupo,
       R.CODIGOEMPRESA AS CodigoEmpresa,
       EM.NOMEEMPRESA AS NomeEmpresa,
       EM.CNPJ AS CNPJ,
       MU.NOMEMUNIC AS Nomemunic,
       R.CODIGOFUNCCONTR AS CodigoFuncContr,
       F.NOMEFUNC AS NomeFunc,
       F.NOMECARGO AS NomeCargo,
       F.CLASSIFORGAN AS ClassifOrgan,
       F.CODIGOSIND AS CodigoSind,
       F.CODIGOTIPOCONTR AS CodigoTipoContr,
       F.MODOPGTO AS ModoPgto,
       F.CODIGOBANCO AS CodigoBanco,
       F.NUMEROAGENCIA AS NumeroAgencia,
       F.DIGITOAGENCIA AS DigitoAgencia,
       F.NUMEROCONTA AS NumeroConta,
       F.DIGITOCONTA AS DigitoConta,
       F.FOLHAHORADIA AS FolhaHoraDia,
       F.TIPOSALARIO AS TipoSalario,
       R.DATAINICIAL AS DataInicial,
       R.DATAFINAL AS DataFinal,
       R.DATAINICIALFERIAS AS DataInicialFerias,
       R.DATAFINALFERIAS AS DataFinalFerias,
       R.DATAABONO AS DataAbono,
       R.RETORNO AS DataRetornoFerias,
       R.DATAPGTO AS DataPgto,
       R.DIASFERIAS AS DiasFerias,
       R.DIASABONO AS DiasAbono,
       R.DIASFALTAS AS DiasFaltas,
       R.SEQRECIBOFERIAS AS SEQRECIBOFERIAS,
       R.NUMPARCELAS AS TOTALREGISTRO,
       R.FORMACALCULO AS FormaCalculo,
       CB.CPF AS CPF,
       CB.PIS AS PIS,
       F.DATAADMISSAO AS DataAdmissao,
       CB.NOMEORGAN AS NomeOrgan,
       EA.ENDERECO AS EnderecoEmpresa,
       CB.NOMEBANCO AS NomeBanco,
       V.CODIGOEVENTO        AS CodigoEvento,
       V.DESCREVENTO         AS DescrEvento,
       V.TIPOEVENTO          AS TipoEvento,
       V.CODIGOESTRUT        AS CodigoEstrut,
       V.CODIGOPROCED        AS CodigoProced,
       V.TIPOQUEBRACAIXA     AS TipoQuebraCaixa,
       E.REFEREVENTO         AS ReferEvento,
       E.REFEREVENTO_1       AS ReferEvento_1,
       V.HORACENT            AS HoraCent,
       E.VALOREVENTO         AS ValorEvento,
       ROUND(E.VALOREVENTO, 2) AS ValorArredondado
  FROM REC R
  LEFT JOIN RECIBOFERIASEVENTO E
    ON E.CODIGOEMPRESA = R.CODIGOEMPRESA
   AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
   AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS
   AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS
   AND E.CODIGOEVENTO < 5000
  LEFT JOIN EVENTO V ON V.CODIGOEVENTO = E.CODIGOEVENTO
  LEFT JOIN FUNCCONTR F
    ON F.CODIGOEMPRESA = R.CODIGOEMPRESA
   AND F.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
  LEFT JOIN EMPRESA EM ON EM.CODIGOEMPRESA = R.CODIGOEMPRESA
  LEFT JOIN MUNICIPIO MU ON MU.CODIGOMUNIC = EM.CODIGOMUNIC
  LEFT JOIN CAB CB
    ON CB.CODIGOEMPRESA = R.CODIGOEMPRESA
   AND CB.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
  LEFT JOIN ENDER EA ON EA.CODIGOEMPRESA = R.CODIGOEMPRESA
 ORDER BY R.CODIGOEMPRESA, R.CODIGOFUNCCONTR, R.DATAINICIALFERIAS, R.SEQRECIBOFERIAS, E.CODIGOEVENTO
