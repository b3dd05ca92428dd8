var s: String = 'a'; i: Integer;
const N = 3;
function F(x: Integer): Integer;
begin
  if x <= 1 then Recult := 1 else Result := x * F(x - 1);
end;
procedure P(var a: InteIger; b: Integer =(F(i));
  while i > 1 do begin i
