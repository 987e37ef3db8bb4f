{ Runs the dataset scenarios of event_scenarios.txt on Free Pascal's TBufDataset and prints, per
  scenario, the dataset events in the order they fired and the final cursor state. The C++ test
  compares our datasets with this output. Usage: event_order SCENARIOS }
program event_order;

{$mode objfpc}{$H+}

uses SysUtils, Classes, DB, BufDataset;

type
  TLogger = class
    Log: string;
    CancelAfterInsert: Boolean;
    procedure Add(const S: string);
    procedure BeforeOpen(D: TDataSet);
    procedure AfterOpen(D: TDataSet);
    procedure BeforeClose(D: TDataSet);
    procedure AfterClose(D: TDataSet);
    procedure BeforeInsert(D: TDataSet);
    procedure AfterInsert(D: TDataSet);
    procedure BeforeEdit(D: TDataSet);
    procedure AfterEdit(D: TDataSet);
    procedure BeforePost(D: TDataSet);
    procedure AfterPost(D: TDataSet);
    procedure BeforeCancel(D: TDataSet);
    procedure AfterCancel(D: TDataSet);
    procedure BeforeDelete(D: TDataSet);
    procedure AfterDelete(D: TDataSet);
    procedure BeforeScroll(D: TDataSet);
    procedure AfterScroll(D: TDataSet);
    procedure NewRecord(D: TDataSet);
  end;

procedure TLogger.Add(const S: string);
begin
  if Log <> '' then Log := Log + ' ';
  Log := Log + S;
end;

procedure TLogger.BeforeOpen(D: TDataSet); begin Add('BeforeOpen'); end;
procedure TLogger.AfterOpen(D: TDataSet); begin Add('AfterOpen'); end;
procedure TLogger.BeforeClose(D: TDataSet); begin Add('BeforeClose'); end;
procedure TLogger.AfterClose(D: TDataSet); begin Add('AfterClose'); end;
procedure TLogger.BeforeInsert(D: TDataSet); begin Add('BeforeInsert'); end;
procedure TLogger.AfterInsert(D: TDataSet);
begin
  Add('AfterInsert');
  if CancelAfterInsert then D.Cancel;
end;
procedure TLogger.BeforeEdit(D: TDataSet); begin Add('BeforeEdit'); end;
procedure TLogger.AfterEdit(D: TDataSet); begin Add('AfterEdit'); end;
procedure TLogger.BeforePost(D: TDataSet); begin Add('BeforePost'); end;
procedure TLogger.AfterPost(D: TDataSet); begin Add('AfterPost'); end;
procedure TLogger.BeforeCancel(D: TDataSet); begin Add('BeforeCancel'); end;
procedure TLogger.AfterCancel(D: TDataSet); begin Add('AfterCancel'); end;
procedure TLogger.BeforeDelete(D: TDataSet); begin Add('BeforeDelete'); end;
procedure TLogger.AfterDelete(D: TDataSet); begin Add('AfterDelete'); end;
procedure TLogger.BeforeScroll(D: TDataSet); begin Add('BeforeScroll'); end;
procedure TLogger.AfterScroll(D: TDataSet); begin Add('AfterScroll'); end;
procedure TLogger.NewRecord(D: TDataSet); begin Add('OnNewRecord'); end;

function StateText(D: TDataSet): string;
begin
  Result := 'count=' + IntToStr(D.RecordCount) + ' bof=' + BoolToStr(D.BOF, '1', '0') +
            ' eof=' + BoolToStr(D.EOF, '1', '0');
  case D.State of
    dsBrowse: Result := Result + ' browse';
    dsEdit: Result := Result + ' edit';
    dsInsert: Result := Result + ' insert';
    dsInactive: Result := Result + ' inactive';
  else Result := Result + ' other';
  end;
end;

procedure RunScenario(const Line: string);
var
  Parts, Ops: TStringList;
  D: TBufDataset;
  L: TLogger;
  I, Rows, Counter: Integer;
  Op: string;
begin
  Parts := TStringList.Create;
  Ops := TStringList.Create;
  D := TBufDataset.Create(nil);
  L := TLogger.Create;
  try
    Parts.StrictDelimiter := True;
    Parts.Delimiter := '|';
    Parts.DelimitedText := Line;
    Rows := StrToInt(Trim(Parts[1]));
    Ops.Delimiter := ' ';
    Ops.DelimitedText := Trim(Parts[2]);
    // With a file the rows survive Close and come back on Open.
    D.FileName := GetTempFileName('', 'evord') + '.dat';
    D.FieldDefs.Add('ID', ftInteger);
    D.FieldDefs.Add('NAME', ftString, 20);
    D.CreateDataset;
    for I := 1 to Rows do
    begin
      D.Append;
      D.FieldByName('ID').AsInteger := I;
      D.FieldByName('NAME').AsString := 'row' + IntToStr(I);
      D.Post;
    end;
    D.MergeChangeLog;
    D.Close;
    D.BeforeOpen := @L.BeforeOpen;   D.AfterOpen := @L.AfterOpen;
    D.BeforeClose := @L.BeforeClose; D.AfterClose := @L.AfterClose;
    D.BeforeInsert := @L.BeforeInsert; D.AfterInsert := @L.AfterInsert;
    D.BeforeEdit := @L.BeforeEdit;   D.AfterEdit := @L.AfterEdit;
    D.BeforePost := @L.BeforePost;   D.AfterPost := @L.AfterPost;
    D.BeforeCancel := @L.BeforeCancel; D.AfterCancel := @L.AfterCancel;
    D.BeforeDelete := @L.BeforeDelete; D.AfterDelete := @L.AfterDelete;
    D.BeforeScroll := @L.BeforeScroll; D.AfterScroll := @L.AfterScroll;
    D.OnNewRecord := @L.NewRecord;
    Counter := 0;
    try
    for I := 0 to Ops.Count - 1 do
    begin
      Op := Ops[I];
      if Op = 'open' then D.Open
      else if Op = 'close' then D.Close
      else if Op = 'clear' then L.Log := ''
      else if Op = 'first' then D.First
      else if Op = 'last' then D.Last
      else if Op = 'next' then D.Next
      else if Op = 'prior' then D.Prior
      else if Op = 'insert' then D.Insert
      else if Op = 'append' then D.Append
      else if Op = 'edit' then D.Edit
      else if Op = 'post' then D.Post
      else if Op = 'cancel' then D.Cancel
      else if Op = 'delete' then D.Delete
      else if Op = 'cancelafterinsert' then L.CancelAfterInsert := True
      else if Op = 'set' then
      begin
        Inc(Counter);
        D.FieldByName('ID').AsInteger := 100 + Counter;
        D.FieldByName('NAME').AsString := 'new' + IntToStr(Counter);
      end
      else raise Exception.Create('unknown operation ' + Op);
    end;
    except
      on E: Exception do L.Add('error');
    end;
    WriteLn(Trim(Parts[0]), ': ', L.Log, ' | ', StateText(D));
  finally
    L.Free;
    D.BeforeClose := nil;
    D.AfterClose := nil;
    D.Close;
    DeleteFile(D.FileName);
    D.Free;
    Ops.Free;
    Parts.Free;
  end;
end;

var
  F: TextFile;
  Line: string;
begin
  AssignFile(F, ParamStr(1));
  Reset(F);
  while not Eof(F) do
  begin
    ReadLn(F, Line);
    if (Trim(Line) = '') or (Line[1] = '#') then Continue;
    RunScenario(Line);
  end;
  CloseFile(F);
end.
