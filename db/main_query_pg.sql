-- The vacation receipt's main query on PostgreSQL: the rows, columns, types
-- and order of main_query.sql (read its comments), in PostgreSQL's dialect.
-- The return date is date arithmetic (the cash-bonus days rounded up, as
-- there). Texts of dates in "Grupo" are ISO whatever
-- the session's DateStyle. The filter on alias R replaces the FILTER marker
-- below.
-- Each receipt's lines are read beside the receipt (LATERAL) by their key,
-- so the rows come in receipt order and only each receipt's few rows are
-- sorted by event code (an incremental sort): the rows are not sorted as a
-- whole, which for a large print would spill to disk. A receipt without
-- lines has one row of nulls for them (LEFT JOIN); its totals rows, as every
-- receipt's, are made by the program from ValorArredondado, each amount
-- rounded as NUMERIC (ROUND of a double does not exist there), summed in
-- whole cents, exactly, as on SQLite.
-- The header's columns as there.
-- types: Grupo=TEXT;CodigoEmpresa=INTEGER;NomeEmpresa=TEXT;CNPJ=TEXT;Nomemunic=TEXT;CodigoFuncContr=INTEGER;NomeFunc=TEXT;NomeCargo=TEXT;ClassifOrgan=TEXT;CodigoSind=INTEGER;CodigoTipoContr=INTEGER;ModoPgto=INTEGER;CodigoBanco=TEXT;NumeroAgencia=TEXT;DigitoAgencia=TEXT;NumeroConta=TEXT;DigitoConta=TEXT;FolhaHoraDia=INTEGER;TipoSalario=INTEGER;DataInicial=DATE;DataFinal=DATE;DataInicialFerias=DATE;DataFinalFerias=DATE;DataAbono=DATE;DataRetornoFerias=DATE;DataPgto=DATE;DiasFerias=FLOAT;DiasAbono=FLOAT;DiasFaltas=INTEGER;SEQRECIBOFERIAS=INTEGER;TOTALREGISTRO=INTEGER;FormaCalculo=INTEGER;CPF=TEXT;PIS=TEXT;DataAdmissao=DATE;NomeOrgan=TEXT;EnderecoEmpresa=TEXT;NomeBanco=TEXT;CodigoEvento=INTEGER;DescrEvento=TEXT;TipoEvento=INTEGER;CodigoEstrut=TEXT;CodigoProced=INTEGER;TipoQuebraCaixa=INTEGER;ReferEvento=FLOAT;ReferEvento_1=TEXT;HoraCent=TEXT;ValorEvento=FLOAT;ValorArredondado=FLOAT
WITH REC AS NOT MATERIALIZED (
  SELECT R.*,
         CASE WHEN R.DIASFERIAS > 0 THEN
           CASE WHEN R.DIASABONO > 0 AND R.DATAABONO > R.DATAINICIALFERIAS
                THEN R.DATAFINALFERIAS + 1 - CAST(CEIL(R.DIASABONO) AS INTEGER)
                ELSE R.DATAFINALFERIAS + 1 END
         END AS RETORNO
    FROM RECIBOFERIAS R
   WHERE 1 = 1 /*FILTER*/
)
SELECT R.CODIGOEMPRESA || '|' || R.CODIGOFUNCCONTR || '|'
         || TO_CHAR(R.DATAINICIALFERIAS, 'YYYY-MM-DD') || '|' || R.SEQRECIBOFERIAS AS Grupo,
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
       CASE WHEN LENGTH(F.CPF) = 11
            THEN SUBSTR(F.CPF, 1, 3) || '.' || SUBSTR(F.CPF, 4, 3) || '.' || SUBSTR(F.CPF, 7, 3)
                 || '-' || SUBSTR(F.CPF, 10, 2)
            ELSE F.CPF END AS CPF,
       CASE WHEN LENGTH(F.PIS) = 11
            THEN SUBSTR(F.PIS, 1, 3) || '.' || SUBSTR(F.PIS, 4, 5) || '.' || SUBSTR(F.PIS, 9, 2)
                 || '-' || SUBSTR(F.PIS, 11, 1)
            ELSE F.PIS END AS PIS,
       F.DATAADMISSAO AS DataAdmissao,
       LO.NOMEORGAN AS NomeOrgan,
       EM.ENDERECO || COALESCE(', ' || EM.NUMERO, '') || COALESCE(' - ' || EM.BAIRRO, '')
         || COALESCE(' - ' || MU.NOMEMUNIC || '/' || MU.UF, '')
         || COALESCE(' - CEP ' || CASE WHEN LENGTH(EM.CEP) = 8
                                       THEN SUBSTR(EM.CEP, 1, 5) || '-' || SUBSTR(EM.CEP, 6, 3)
                                       ELSE EM.CEP END, '') AS EnderecoEmpresa,
       BA.NOMEBANCO AS NomeBanco,
       X.CODIGOEVENTO        AS CodigoEvento,
       X.DESCREVENTO         AS DescrEvento,
       X.TIPOEVENTO          AS TipoEvento,
       X.CODIGOESTRUT        AS CodigoEstrut,
       X.CODIGOPROCED        AS CodigoProced,
       X.TIPOQUEBRACAIXA     AS TipoQuebraCaixa,
       X.REFEREVENTO         AS ReferEvento,
       X.REFEREVENTO_1       AS ReferEvento_1,
       X.HORACENT            AS HoraCent,
       X.VALOREVENTO         AS ValorEvento,
       X.VALORARREDONDADO    AS ValorArredondado
  FROM REC R
  LEFT JOIN FUNCCONTR F
    ON F.CODIGOEMPRESA = R.CODIGOEMPRESA
   AND F.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
  LEFT JOIN EMPRESA EM ON EM.CODIGOEMPRESA = R.CODIGOEMPRESA
  LEFT JOIN MUNICIPIO MU ON MU.CODIGOMUNIC = EM.CODIGOMUNIC
  LEFT JOIN LOTACAO LO
    ON LO.CODIGOEMPRESA = R.CODIGOEMPRESA
   AND LO.CLASSIFORGAN = F.CLASSIFORGAN
  LEFT JOIN BANCO BA ON BA.CODIGOBANCO = F.CODIGOBANCO
 LEFT JOIN LATERAL (
   SELECT E.CODIGOEVENTO, V.DESCREVENTO, V.TIPOEVENTO, V.CODIGOESTRUT, V.CODIGOPROCED,
          V.TIPOQUEBRACAIXA, E.REFEREVENTO, E.REFEREVENTO_1, V.HORACENT, E.VALOREVENTO,
          ROUND(CAST(E.VALOREVENTO AS NUMERIC), 2) AS VALORARREDONDADO
     FROM RECIBOFERIASEVENTO E
     JOIN EVENTO V ON V.CODIGOEVENTO = E.CODIGOEVENTO
    WHERE E.CODIGOEMPRESA = R.CODIGOEMPRESA
      AND E.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR
      AND E.DATAINICIALFERIAS = R.DATAINICIALFERIAS
      AND E.SEQRECIBOFERIAS = R.SEQRECIBOFERIAS
      AND E.CODIGOEVENTO < 5000
 ) X ON TRUE
 ORDER BY CodigoEmpresa, CodigoFuncContr, DataInicialFerias, SEQRECIBOFERIAS, CodigoEvento
