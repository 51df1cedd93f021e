System.print(notDefined) // expect error: Error at 'notDefined': Variable is used but not defined.
